#include <algorithm>

#include "comandi/corpo.hpp"
#include "comandi/guardie_di_gruppo.hpp"
#include "comandi/tabella.hpp"
#include "lib/controlli.hpp"
#include "nucleo/gruppi_in_richiesta.hpp"
#include "nucleo/messaggio_di_gruppo.hpp"
#include "qv/client/facciata/storia.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/varco/viste_gruppi.hpp"

namespace qv::desktop::comandi {

// Each stored vote with its choices cleaned to what the poll offers; a single-answer poll
// leaves out a vote that still names several. No poll, or a deleted one, has no votes.
protocol::json::Value qv_client_poll_votes(const Contesto&, argomenti::qv_client_poll_votes a) {
  return varco::reply_json_poll_votes(run_group_body(a.nucleo, [&](ClientAperto& aperto) -> Esito<std::vector<varco::VoteItem>> {
    std::vector<varco::VoteItem> voti;
    QV_TRY(const bool richiesta, group_is_richiesta(*aperto.adattatore, a.group_id));
    if (richiesta) return voti;
    QV_TRY(auto messaggio, find_group_message(*aperto.adattatore, a.group_id, a.message_uid));
    if (!messaggio || messaggio->eliminato || !messaggio->sondaggio) return voti;
    const auto& sondaggio = *messaggio->sondaggio;
    QV_TRY(auto stored, dal_client(client::poll_votes(aperto.client, a.group_id, a.message_uid)));
    for (auto& v : stored) {
      auto scelte = normalize_vote_choices(std::vector<std::uint8_t>(v.choices.begin(), v.choices.end()));
      std::erase_if(scelte, [&](std::uint8_t s) { return s >= sondaggio.opzioni.size(); });
      if (!sondaggio.multipla && scelte.size() > 1) continue;
      voti.push_back({std::move(v.voter), std::move(scelte)});
    }
    return voti;
  }));
}

}  // namespace qv::desktop::comandi
