/*
 * Forwards a message of one chat to another user by its id. The blocking forward is handed to
 * forward_checked as a callback, together with the source peer and the unlocks.
 */
#include "comandi/inoltro.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/modifiche.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_forward_id(const Contesto&, argomenti::qv_client_forward_id a) {
  return varco::reply_json_string(run_client_body(a.nucleo, [&](qv::client::Client& client) -> Esito<std::string> {
    return forward_checked(client, a.sblocchi, a.from_peer,
                           [&] { return client::forward_by_id_blocking(client, a.to_username, a.from_peer, a.message_id); });
  }));
}

}  // namespace qv::desktop::comandi
