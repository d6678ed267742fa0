/*
 * Collects the result of a device link, with three outcomes: an error, null, or the address as
 * text.
 */
#include "nucleo/client_aperto.hpp"
#include "comandi/risposte.hpp"
#include "comandi/tabella.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/client/facciata/dispositivi_dell_account.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_complete_device_link(const Contesto&, argomenti::qv_client_complete_device_link a) {
  auto aperto = open_facade_client(a.nucleo);
  if (!aperto) return guaio_reply(aperto.error());
  auto indirizzo = qv::client::ritira_collegamento(aperto->client, a.nucleo.piattaforma.orologio->unix_ms());
  if (!indirizzo) return guaio_reply(guaio_from_client_error(indirizzo.error()));
  // The call succeeded but brought no address, which is not an error: the interface receives null
  // and can tell it from a failure.
  if (!*indirizzo) return ok_reply(protocol::json::Value{});
  return ok_reply_text(**indirizzo);
}

}  // namespace qv::desktop::comandi
