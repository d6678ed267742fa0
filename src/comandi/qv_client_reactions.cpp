/*
 * Lists the reactions of one chat. The handler passes the lock gate, reads the peer's reactions,
 * and reactions_json makes one object of each, in the order read.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/storia.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/varco/oggetto.hpp"
#include "viste/chiusura.hpp"

namespace qv::desktop::comandi {

namespace {

Esito<protocol::json::Value> reactions_json(const std::vector<client::ReactionItem>& reazioni) {
  protocol::json::Value::Array voci;
  voci.reserve(reazioni.size());
  for (const auto& r : reazioni) {
    varco::Oggetto o;
    o.text("message_uid", r.msg_uid).text("chi", r.who).text("emoji", r.emoji);
    auto voce = std::move(o).take();
    // A single reaction the object refuses ends the loop, and its error replaces the whole list.
    if (!voce) return std::unexpected(guaio_from_text(voce.error()));
    voci.push_back(std::move(*voce));
  }
  return protocol::json::Value{std::move(voci)};
}

}  // namespace

protocol::json::Value qv_client_reactions(const Contesto&, argomenti::qv_client_reactions a) {
  return varco::reply_json(run_client_body(a.nucleo, [&](qv::client::Client& motore) -> Esito<protocol::json::Value> {
    // The gate stands before the read, so a chat it refuses has no reactions fetched or answered.
    QV_TRY_VOID(locked_chat_gate(motore, a.sblocchi, a.peer));
    QV_TRY(auto reazioni, dal_motore(client::peer_reaction_list(motore, a.peer)));
    return reactions_json(reazioni);
  }));
}

}  // namespace qv::desktop::comandi
