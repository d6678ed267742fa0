#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/messaggi.hpp"
#include "qv/crypto/expected.hpp"

namespace qv::desktop::comandi {

// The peer goes to the facade as the interface wrote it.
protocol::json::Value qv_client_delete_for_everyone(const Contesto&, argomenti::qv_client_delete_for_everyone a) {
  return varco::reply_json_bool(run_client_body(a.nucleo, [&](qv::client::Client& client) -> Esito<bool> {
    QV_TRY_VOID(check_known_peer(client, a.peer));
    return dal_client(client::delete_for_everyone(client, a.peer, std::move(a.message_uid)));
  }));
}

}  // namespace qv::desktop::comandi
