#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "lib/controlli.hpp"
#include "qv/client/facciata/riservatezza.hpp"

namespace qv::desktop::comandi {

// A request still waiting to be accepted is not told anything: the engine refuses it.
protocol::json::Value qv_client_set_niente_schermate(const Contesto&, argomenti::qv_client_set_niente_schermate a) {
  const std::string peer = canonical_peer(a.peer_username);
  return with_client(a.nucleo, [&](qv::client::Client& client) {
    return varco::reply_json_bool(dal_client(qv::client::set_niente_schermate(client, peer, a.attivo)));
  });
}

}  // namespace qv::desktop::comandi
