/*
 * Replies with the account's lists, read as text and parsed leniently. Discreet members are
 * removed before the JSON is built, so they do not reach the interface.
 */
#include "comandi/corpo.hpp"
#include "comandi/liste.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/impostazioni_account.hpp"

namespace qv::desktop::comandi {
protocol::json::Value qv_client_liste(const Contesto&, argomenti::qv_client_liste a) {
  return with_client(a.nucleo, [&](qv::client::Client& client) {
    auto testo = qv::client::liste(client);
    if (!testo) return guaio_reply(guaio_from_client_error(testo.error()));
    return ok_reply(liste_json(without_discreet_members(a.nucleo, parse_liste_lenient(*testo))));
  });
}

}  // namespace qv::desktop::comandi
