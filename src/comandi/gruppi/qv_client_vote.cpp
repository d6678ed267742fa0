/*
 * Casts, changes or withdraws the user's vote in a group poll. The message is looked up locally
 * before anything is sent, because the choices can only be checked against the options of the poll
 * it holds.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "comandi/guardie_di_gruppo.hpp"
#include "qv/client/facciata/messaggi_di_gruppo.hpp"
#include "qv/crypto/expected.hpp"
#include "lib/controlli.hpp"
#include "nucleo/messaggio_di_gruppo.hpp"

namespace qv::desktop::comandi {

// An empty list of choices withdraws the vote.
protocol::json::Value qv_client_vote(const Contesto&, argomenti::qv_client_vote a) {
  return varco::reply_json_bool(run_group_body(a.nucleo, [&](ClientAperto& aperto) -> Esito<bool> {
    QV_TRY_VOID(refuse_richiesta(*aperto.adattatore, a.group_id));
    QV_TRY(auto sondaggio, find_group_message(*aperto.adattatore, a.group_id, a.message_uid));
    // A message not found and one since deleted get the same answer; a message that exists but
    // holds no poll gets its own.
    if (!sondaggio || sondaggio->eliminato) return std::unexpected(guaio_from_text("quel sondaggio non c'e'"));
    if (!sondaggio->sondaggio) return std::unexpected(guaio_from_text("quel messaggio non e' un sondaggio"));
    // The poll's own option count and its multiple-choice flag bound the choices.
    auto scelte = check_vote_choices(std::move(a.scelte), sondaggio->sondaggio->opzioni.size(),
                                     sondaggio->sondaggio->multipla);
    if (!scelte) return std::unexpected(guaio_from_text(std::move(scelte.error())));
    return dal_client(client::vote_blocking(aperto.client, a.group_id, std::move(a.message_uid), std::move(*scelte)));
  }));
}

}  // namespace qv::desktop::comandi
