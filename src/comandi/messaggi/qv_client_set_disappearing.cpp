#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/invii.hpp"

namespace qv::desktop::comandi {

// A duration that is not offered is refused before anything is read.
protocol::json::Value qv_client_set_disappearing(const Contesto&, argomenti::qv_client_set_disappearing a) {
  const auto peer = canonical_peer(a.peer_username);
  return varco::reply_json_bool(run_client_body(a.nucleo, [&](qv::client::Client& client) -> Esito<bool> {
    if (!is_offered_disappearing(a.seconds)) return std::unexpected(guaio_from_text(std::string(kDurataNonOfferta)));
    return dal_client(client::set_disappearing(client, peer, a.seconds));
  }));
}

}  // namespace qv::desktop::comandi
