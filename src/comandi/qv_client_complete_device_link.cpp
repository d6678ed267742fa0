/*
 * Collects the outcome of a device link: it opens the engine, holds the calling thread until
 * ritira_collegamento ends and replies with the text that gave.
 */
#include "comandi/comandi.hpp"
#include "comandi/motore.hpp"
#include "comandi/risposte.hpp"
#include "qv/client/dispositivi/collegamento.hpp"
#include "qv/esecuzione/runtime.hpp"

namespace qv::desktop {

std::string qv_client_complete_device_link(const std::shared_ptr<Nucleo>& nucleo, std::string_view) {
  auto aperto = open_engine(*nucleo);
  if (!aperto) return reply_error(aperto.error());
  auto& motore = aperto->motore;
  auto indirizzo = esecuzione::block_on(
      motore.runtime(), qv::client::ritira_collegamento(motore.engine(), nucleo->piattaforma.orologio->unix_ms()));
  if (!indirizzo) return reply_error(guaio_of(indirizzo.error()));
  // An empty result is no failure: it is answered as a successful null.
  if (!*indirizzo) return reply_ok("null");
  return reply_ok_text(**indirizzo);
}

}  // namespace qv::desktop
