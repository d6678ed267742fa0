/*
 * Replies with a chat's disappearing timer as a 32-bit number; the peer is passed on as received,
 * with no canonical form made here.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/bozze.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_disappearing(const Contesto&, argomenti::qv_client_disappearing a) {
  return varco::reply_json_u32(run_client_body(a.nucleo, [&](qv::client::Client& client) {
    return dal_client(client::disappearing_timer(client, a.peer_canonical));
  }));
}

}  // namespace qv::desktop::comandi
