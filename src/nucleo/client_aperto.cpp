/*
 * Pairs the core's shared client adapter with a reference to the client inside it, or returns the
 * error that explains why there is none.
 */
#include "nucleo/client_aperto.hpp"

#include "nucleo/nucleo.hpp"

namespace qv::desktop {

std::expected<ClientAperto, Guaio> open_facade_client(const Nucleo& nucleo) {
  auto adattatore = nucleo.nucleo_client();
  if (!adattatore) return std::unexpected(adattatore.error());
  auto* client = (*adattatore)->client();
  if (client == nullptr) return std::unexpected(guaio_from_text("il motore del client non c'e'"));
  return ClientAperto{std::move(*adattatore), *client};
}

}  // namespace qv::desktop
