/*
 * Queues a text that answers an earlier message and replies with a string; the peer must already
 * be known.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/invii.hpp"
#include "qv/crypto/expected.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_send_reply(const Contesto&, argomenti::qv_client_send_reply a) {
  return varco::reply_json_string(run_client_body(a.nucleo, [&](qv::client::Client& client) -> Esito<std::string> {
    QV_TRY_VOID(check_known_peer(client, a.peer));
    // Body and reply target are moved, so neither may be read afterwards.
    return dal_client(client::queue_text_blocking(client, a.peer, std::move(a.body), std::move(a.reply_to)));
  }));
}

}  // namespace qv::desktop::comandi
