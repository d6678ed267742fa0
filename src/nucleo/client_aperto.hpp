#pragma once
// The facade's client of the open core, for the client commands: the not-ready error otherwise.

#include <expected>
#include <memory>

#include "nucleo/nucleo.hpp"
#include "qv/client/client.hpp"

namespace qv::desktop {

// The handle is held for the command's whole body and dropped with it.
struct ClientAperto {
  std::shared_ptr<Client> adattatore;
  qv::client::Client& client;
};

[[nodiscard]] inline std::expected<ClientAperto, Guaio> open_facade_client(const Nucleo& nucleo) {
  auto adattatore = nucleo.nucleo_client();
  if (!adattatore) return std::unexpected(adattatore.error());
  auto* client = (*adattatore)->client();
  if (client == nullptr) return std::unexpected(guaio_from_text("il motore del client non c'e'"));
  return ClientAperto{std::move(*adattatore), *client};
}

}  // namespace qv::desktop
