#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/storia.hpp"

namespace qv::desktop::comandi {

// Marks a chat read up to the given millisecond instant and replies with a boolean.
protocol::json::Value qv_client_mark_read(const Contesto&, argomenti::qv_client_mark_read a) {
  return varco::reply_json_bool(run_client_body(a.nucleo, [&](qv::client::Client& client) {
    // Peer and instant go to the facade unchanged.
    return dal_client(client::mark_read(client, a.peer, a.fino_a_ms));
  }));
}

}  // namespace qv::desktop::comandi
