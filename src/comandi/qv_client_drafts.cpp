/*
 * Lists the saved drafts for the interface: the handler reads them all, drops those of closed
 * chats, and drafts_json turns the rest into an array in the same order.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/bozze.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/varco/oggetto.hpp"
#include "viste/chiusura.hpp"

namespace qv::desktop::comandi {

namespace {

Esito<protocol::json::Value> drafts_json(const std::vector<client::DraftItem>& bozze) {
  protocol::json::Value::Array voci;
  voci.reserve(bozze.size());
  for (const auto& b : bozze) {
    varco::Oggetto o;
    o.text("kind", b.kind).text("id", b.id).text("text", b.text).i64("at_ms", b.at_ms);
    auto voce = std::move(o).take();
    // One draft the object refuses fails the whole list, so the caller never gets a list silently
    // short of an entry.
    if (!voce) return std::unexpected(guaio_from_text(voce.error()));
    voci.push_back(std::move(*voce));
  }
  return protocol::json::Value{std::move(voci)};
}

}  // namespace

// A draft of a closed chat is left out; group drafts are never checked.
protocol::json::Value qv_client_drafts(const Contesto&, argomenti::qv_client_drafts a) {
  return varco::reply_json(run_client_body(a.nucleo, [&](qv::client::Client& motore) -> Esito<protocol::json::Value> {
    QV_TRY(auto bozze, dal_motore(client::draft_list(motore)));
    // The kind is tested first because the id is looked up as a chat only for a peer draft.
    std::erase_if(bozze, [&](const client::DraftItem& b) { return b.kind == "peer" && chat_is_closed(motore, a.sblocchi, b.id); });
    return drafts_json(bozze);
  }));
}

}  // namespace qv::desktop::comandi
