#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/messaggi.hpp"

namespace qv::desktop::comandi {

// False when nothing was handed to the facade: no uids, or a chat that is still a request.
protocol::json::Value qv_client_send_read_receipt(const Contesto&, argomenti::qv_client_send_read_receipt a) {
  const auto peer = canonical_peer(a.peer);
  return varco::reply_json_bool(run_client_body(a.nucleo, [&](qv::client::Client& client) -> Esito<bool> {
    if (a.uids.empty()) return false;
    return sent_unless_request(client::send_read_receipt(client, peer, std::move(a.uids)));
  }));
}

}  // namespace qv::desktop::comandi
