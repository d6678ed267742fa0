/*
 * Has the facade delete one message of a chat, by peer and message id, for this user, and replies
 * with its boolean.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/bozze.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_delete_for_me(const Contesto&, argomenti::qv_client_delete_for_me a) {
  return varco::reply_json_bool(run_client_body(a.nucleo, [&](qv::client::Client& client) {
    return dal_client(client::delete_for_me(client, a.peer, a.message_id));
  }));
}

}  // namespace qv::desktop::comandi
