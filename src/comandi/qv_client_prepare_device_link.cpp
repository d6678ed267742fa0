/*
 * Has the engine prepare a device link at the platform clock's time and replies with the code as
 * text; a failure in either step is the error reply.
 */
#include "comandi/comandi.hpp"
#include "comandi/motore.hpp"
#include "comandi/risposte.hpp"
#include "qv/client/dispositivi/collegamento.hpp"

namespace qv::desktop {

std::string qv_client_prepare_device_link(const std::shared_ptr<Nucleo>& nucleo, std::string_view) {
  auto aperto = open_engine(*nucleo);
  if (!aperto) return reply_error(aperto.error());
  auto codice = qv::client::prepara_collegamento(aperto->motore.engine(), nucleo->piattaforma.orologio->unix_ms());
  if (!codice) return reply_error(guaio_of(codice.error()));
  return reply_ok_text(*codice);
}

}  // namespace qv::desktop
