#include "comandi/corpo.hpp"
#include "comandi/freno.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/invii.hpp"

namespace qv::desktop::comandi {

// The brake's instant is read before the wait for the pool; a braked call asks nothing of the
// engine. A chat still a request leaves the brake as it was: clearing the peer is the same, since
// the brake had let this indicator through.
protocol::json::Value qv_client_send_typing(const Contesto&, argomenti::qv_client_send_typing a) {
  const auto now = a.freno.adesso();
  const auto peer = canonical_peer(a.peer);
  return varco::reply_json_bool(run_client_body(a.nucleo, [&](qv::client::Client& client) -> Esito<bool> {
    if (!freno_allows(a.freno, peer, a.active, now)) return false;
    const auto sent = client::send_typing_blocking(client, peer, a.active);
    if (!sent && sent.error().codice() == client::Codice::richiesta_da_accettare) (void)freno_allows(a.freno, peer, false, now);
    return sent_unless_request(sent);
  }));
}

}  // namespace qv::desktop::comandi
