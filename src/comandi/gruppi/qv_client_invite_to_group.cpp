/*
 * Invites people to a group the user manages and replies with the group's view. The names are
 * checked against the user's chats and the labels already in the group before the client is asked
 * to invite.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "comandi/guardie_di_gruppo.hpp"
#include "comandi/nome_del_gruppo.hpp"
#include "qv/client/facciata/gruppi.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/varco/gruppi.hpp"
#include "lib/controlli.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_invite_to_group(const Contesto&, argomenti::qv_client_invite_to_group a) {
  return varco::reply_json_group_item(run_group_body(a.nucleo, [&](ClientAperto& aperto) -> Esito<varco::GroupListItem> {
    QV_TRY(const auto gruppo, managed_group(aperto.client, a.group_id));
    QV_TRY(const auto chat, chat_in_elenco(aperto.client));
    std::vector<std::string> etichette;
    for (const auto& m : gruppo.members) etichette.push_back(m.label);
    QV_TRY(auto invitati, check_invitees(chat, etichette, a.usernames));
    // With nobody left to invite the client is not called, and the group as read above is a
    // successful answer.
    if (invitati.empty()) return varco::group_view(gruppo);
    QV_TRY(const auto dopo, dal_client(client::invite_to_group_blocking(aperto.client, a.group_id, std::move(invitati))));
    return varco::group_view(dopo);
  }));
}

}  // namespace qv::desktop::comandi
