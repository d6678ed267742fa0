/*
 * Refuses the contact request of the given peer and replies true, or the facade's error once
 * dal_client has translated it.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/richieste.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_rifiuta_richiesta(const Contesto&, argomenti::qv_client_rifiuta_richiesta a) {
  return with_client(a.nucleo, [&](qv::client::Client& client) { return varco::reply_json_bool(dal_client(qv::client::rifiuta_richiesta(client, a.peer))); });
}

}  // namespace qv::desktop::comandi
