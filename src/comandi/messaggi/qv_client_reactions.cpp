/*
 * Lists the reactions of one chat as items of message uid, author and emoji; a chat without
 * reactions gives an empty list.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/storia.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/varco/viste_messaggi.hpp"
#include "viste/chiusura.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_reactions(const Contesto&, argomenti::qv_client_reactions a) {
  return varco::reply_json_reactions(
      run_client_body(a.nucleo, [&](qv::client::Client& client) -> Esito<std::vector<varco::ReactionItem>> {
        // The gate comes before the read, so a refused chat yields no reactions.
        QV_TRY_VOID(locked_chat_gate(client, a.sblocchi, a.peer));
        QV_TRY(auto reazioni, dal_client(client::peer_reaction_list(client, a.peer)));
        std::vector<varco::ReactionItem> voci;
        voci.reserve(reazioni.size());
        // The strings can be moved out because the list is local.
        for (auto& r : reazioni) voci.push_back({std::move(r.msg_uid), std::move(r.who), std::move(r.emoji)});
        return voci;
      }));
}

}  // namespace qv::desktop::comandi
