/*
 * Lists a group's reactions as message uid, person and emoji. The request check comes before the
 * read, so a request gets an empty list and not an error.
 */
#include "comandi/corpo.hpp"
#include "comandi/guardie_di_gruppo.hpp"
#include "comandi/tabella.hpp"
#include "nucleo/gruppi_in_richiesta.hpp"
#include "qv/client/facciata/storia.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/varco/viste_messaggi.hpp"

namespace qv::desktop::comandi {

// Only the reactions on the group's newest messages; a group that is still a request has none.
protocol::json::Value qv_client_group_reactions(const Contesto&, argomenti::qv_client_group_reactions a) {
  return varco::reply_json_reactions(
      run_group_body(a.nucleo, [&](ClientAperto& aperto) -> Esito<std::vector<varco::ReactionItem>> {
        std::vector<varco::ReactionItem> voci;
        QV_TRY(const bool richiesta, group_is_richiesta(*aperto.adattatore, a.group_id));
        if (richiesta) return voci;
        QV_TRY(auto reazioni, dal_client(client::group_reaction_list(aperto.client, a.group_id)));
        voci.reserve(reazioni.size());
        // The loop takes each entry by non-const reference so that its strings are moved, not
        // copied; reazioni must not be read after this.
        for (auto& r : reazioni) voci.push_back({std::move(r.msg_uid), std::move(r.who), std::move(r.emoji)});
        return voci;
      }));
}

}  // namespace qv::desktop::comandi
