/*
 * Asks the facade to prepare a device link code, passing the clock's current time, and replies
 * with the code as text. A core that does not open is answered with its error before the facade is
 * called.
 */
#include "nucleo/client_aperto.hpp"
#include "comandi/risposte.hpp"
#include "comandi/tabella.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/client/facciata/dispositivi_dell_account.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_prepare_device_link(const Contesto&, argomenti::qv_client_prepare_device_link a) {
  auto aperto = open_facade_client(a.nucleo);
  if (!aperto) return guaio_reply(aperto.error());
  auto codice = qv::client::prepara_collegamento(aperto->client, a.nucleo.piattaforma.orologio->unix_ms());
  if (!codice) return guaio_reply(guaio_from_client_error(codice.error()));
  return ok_reply_text(*codice);
}

}  // namespace qv::desktop::comandi
