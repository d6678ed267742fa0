#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/modifiche.hpp"
#include "qv/crypto/expected.hpp"

namespace qv::desktop::comandi {

// The peer goes to the facade as the interface wrote it.
protocol::json::Value qv_client_edit(const Contesto&, argomenti::qv_client_edit a) {
  return varco::reply_json_bool(run_client_body(a.nucleo, [&](qv::client::Client& client) -> Esito<bool> {
    QV_TRY_VOID(check_known_peer(client, a.peer));
    return dal_client(client::edit(client, a.peer, std::move(a.message_uid), std::move(a.text)));
  }));
}

}  // namespace qv::desktop::comandi
