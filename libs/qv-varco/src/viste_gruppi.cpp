/*
 * Writes groups with their members, votes and the sala records as JSON, and wraps them into
 * replies. A group has one writer, which the single and the list reply share, so it has the same
 * keys in both. The envelope and the error case come from scrittura.hpp; the pair reply uses that
 * envelope too but builds its array by hand.
 */
#include "qv/varco/viste_gruppi.hpp"

#include "qv/varco/oggetto.hpp"
#include "scrittura.hpp"

namespace qv::varco {

namespace {

// Reached only through list_json in group_list_item_json, so these objects appear solely inside
// the membri array of a group.
json::Value membro_json(const MembroView& m) {
  Oggetto o;
  o.text("label", m.label)
      .text_or_null("nome_mostrato", m.nome_mostrato)
      .text_or_null("impronta", m.impronta)
      .flag("archivio", m.archivio)
      .flag("io", m.io)
      .flag("rimuovi", m.rimuovi)
      .flag("da_rimettere", m.da_rimettere)
      .u64("dispositivi", m.dispositivi);
  return std::move(o).value();
}

}  // namespace

json::Value group_list_item_json(const GroupListItem& g) {
  Oggetto o;
  o.text("id", g.id)
      .text_or_null("name", g.name)
      .text_or_null("nome_intero", g.nome_intero)
      .u64("persone", g.persone)
      .put("membri", list_json(g.membri, membro_json))
      .flag("pinned", g.pinned)
      .u64_or_null("muted_until_ms", g.muted_until_ms)
      .flag("archived", g.archived)
      .flag("manual_unread", g.manual_unread)
      .flag("io_amministro", g.io_amministro)
      .flag("sfrattato", g.sfrattato)
      .flag("richiesta", g.richiesta)
      .flag("ha_immagine", g.ha_immagine)
      .text_or_null("mia_etichetta", g.mia_etichetta)
      .text_or_null("chi_invita", g.chi_invita)
      .flag("niente_schermate", g.niente_schermate)
      .flag("con_amministratori", g.con_amministratori)
      .flag("aggiungono_solo_amministratori", g.aggiungono_solo_amministratori)
      .flag("spostato", g.spostato)
      .flag("link_ritirato", g.link_ritirato);
  return std::move(o).value();
}

// The choices go through the bytes writer, not texts as the opzioni of a poll do in
// viste_messaggi.cpp, so a vote doesn't carry the wording of the options.
json::Value vote_item_json(const VoteItem& v) {
  Oggetto o;
  o.text("chi", v.chi).bytes("scelte", v.scelte);
  return std::move(o).value();
}

json::Value sala_view_json(const SalaView& s) {
  Oggetto o;
  o.u64_or_null("dichiarati", s.dichiarati).texts("arrivati", s.arrivati).u64("siamo", s.siamo).flag("aperta", s.aperta);
  return std::move(o).value();
}

json::Value promemoria_sala_item_json(const PromemoriaSalaItem& p) {
  Oggetto o;
  o.text("group_id", p.group_id).text_or_null("nome", p.nome).u64("giorno", p.giorno);
  return std::move(o).value();
}

json::Value reply_json_group_item(Esito<GroupListItem> esito) {
  return reply_view(std::move(esito), group_list_item_json);
}
json::Value reply_json_group_list(Esito<std::vector<GroupListItem>> esito) {
  return reply_views(std::move(esito), group_list_item_json);
}
json::Value reply_json_poll_votes(Esito<std::vector<VoteItem>> esito) {
  return reply_views(std::move(esito), vote_item_json);
}
// Three outcomes reach the reader: the error reply, a success holding a default Value when there
// is no sala, and a success holding the object.
json::Value reply_json_sala_d_attesa(Esito<std::optional<SalaView>> esito) {
  return reply_optional_view(std::move(esito), sala_view_json);
}
json::Value reply_json_sala_reminders(Esito<std::vector<PromemoriaSalaItem>> esito) {
  return reply_views(std::move(esito), promemoria_sala_item_json);
}
// Position alone tells the two numbers apart: {3, 8} gives [3, 8], so swapping the two insertions
// would swap their meaning for the reader.
json::Value reply_json_u32_pair(Esito<std::pair<std::uint32_t, std::uint32_t>> esito) {
  return reply_view(std::move(esito), [](const std::pair<std::uint32_t, std::uint32_t>& coppia) {
    json::Value v;
    auto& elementi = v.data.emplace<json::Value::Array>();
    // The explicit std::uint64_t picks the variant alternative to store; a plain 32-bit value
    // would leave that choice to the conversion rules.
    elementi.emplace_back().data = std::uint64_t{coppia.first};
    elementi.emplace_back().data = std::uint64_t{coppia.second};
    return v;
  });
}

}  // namespace qv::varco
