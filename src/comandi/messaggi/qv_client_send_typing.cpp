#include <algorithm>

#include "comandi/corpo.hpp"
#include "comandi/freno.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/invii.hpp"
#include "qv/crypto/expected.hpp"

namespace qv::desktop::comandi {

// The brake's instant is read before the wait for the pool. A braked call reads no conversation
// list; a chat that is a request leaves the brake untouched.
protocol::json::Value qv_client_send_typing(const Contesto&, argomenti::qv_client_send_typing a) {
  const auto now = a.freno.adesso();
  const auto peer = canonical_peer(a.peer);
  return varco::reply_json_bool(run_client_body(a.nucleo, [&](qv::client::Client& motore) -> Esito<bool> {
    if (!freno_would_allow(a.freno, peer, a.active, now)) return false;
    QV_TRY(auto chat, chat_in_elenco(motore));
    const auto c = std::ranges::find(chat, peer, &qv::client::ConversationSummary::chiave_invio);
    if (c != chat.end() && c->richiesta) return false;
    if (!freno_allows(a.freno, peer, a.active, now)) return false;
    return dal_motore(client::send_typing(motore, peer, a.active));
  }));
}

}  // namespace qv::desktop::comandi
