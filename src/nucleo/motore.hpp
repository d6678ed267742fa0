#pragma once
// The engine of the open core, for the client commands: the not-ready error otherwise.

#include <expected>
#include <memory>

#include "nucleo/nucleo.hpp"
#include "qv/client/client.hpp"

namespace qv::desktop {

// The handle is held for the command's whole body and dropped with it.
struct MotoreAperto {
  std::shared_ptr<Client> adattatore;
  qv::client::Client& motore;
};

[[nodiscard]] inline std::expected<MotoreAperto, Guaio> open_engine(const Nucleo& nucleo) {
  auto adattatore = nucleo.nucleo_client();
  if (!adattatore) return std::unexpected(adattatore.error());
  auto* motore = (*adattatore)->motore();
  if (motore == nullptr) return std::unexpected(guaio_from_text("il motore del client non c'e'"));
  return MotoreAperto{std::move(*adattatore), *motore};
}

}  // namespace qv::desktop
