/*
 * Turns messages and what hangs on them, such as attachments, polls, system notes, reactions,
 * drafts and link previews, into JSON. message_view_json is the centre: it embeds four optional
 * parts, each through optional_json and a private writer from the unnamed namespace. The other
 * public writers stand alone and are handed to a reply helper, which settles whether the payload
 * is an object, an array or an optional object.
 */
#include "qv/varco/viste_messaggi.hpp"

#include "qv/varco/oggetto.hpp"
#include "scrittura.hpp"

namespace qv::varco {

namespace {

// Runs only when the message has an attachment, so filename, mime and size are written without a
// test. media_id and allegato_id may each be null on their own, so neither can be inferred from
// the other.
json::Value allegato_json(const AllegatoView& a) {
  Oggetto o;
  o.text("filename", a.filename)
      .text("mime", a.mime)
      .u64("size", a.size)
      .u64_or_null("durata_ms", a.durata_ms)
      .bytes("onda", a.onda)
      .text_or_null("media_id", a.media_id)
      .flag("da_solo", a.da_solo)
      .text_or_null("allegato_id", a.allegato_id)
      .flag("solo_da_guardare", a.solo_da_guardare);
  return std::move(o).value();
}

// da_me has three outcomes, true, false and null, so a reader must not take null for false. The
// numbers prima and adesso are nullable separately.
json::Value sistema_json(const SistemaView& s) {
  Oggetto o;
  o.text("kind", s.kind)
      .text_or_null("da", s.da)
      .text_or_null("a", s.a)
      .flag_or_null("da_me", s.da_me)
      .u64_or_null("prima", s.prima)
      .u64_or_null("adesso", s.adesso);
  return std::move(o).value();
}

json::Value sondaggio_json(const SondaggioView& s) {
  Oggetto o;
  o.text("domanda", s.domanda).texts("opzioni", s.opzioni).flag("multipla", s.multipla);
  return std::move(o).value();
}

json::Value anteprima_json(const AnteprimaView& a) {
  Oggetto o;
  o.text("titolo", a.titolo)
      .text("descrizione", a.descrizione)
      .text("dominio", a.dominio)
      .text_or_null("immagine", a.immagine);
  return std::move(o).value();
}

}  // namespace

// The four put calls run for each message, so a plain text message still gets the keys allegato,
// sistema, sondaggio and anteprima, holding a default Value. The deleted flag has no effect on the
// other keys: body is written as the view holds it.
json::Value message_view_json(const MessageView& m) {
  Oggetto o;
  // The id takes the signed writer, as do speciale_lat_e6 and speciale_lon_e6 below, so negative
  // values keep their sign; times take the unsigned one.
  o.i64("id", m.id)
      .text("uid", m.uid)
      .text("peer", m.peer)
      .text_or_null("group_id", m.group_id)
      .text_or_null("nome_mostrato", m.nome_mostrato)
      .flag("outgoing", m.outgoing)
      .text("body", m.body)
      .u64("at_ms", m.at_ms)
      .text("state", m.state)
      .flag("edited", m.edited)
      .flag("deleted", m.deleted)
      .flag("forwarded", m.forwarded)
      .text_or_null("reply_to", m.reply_to)
      .u64_or_null("expires_at", m.expires_at)
      .put("allegato", optional_json(m.allegato, allegato_json))
      .text_or_null("speciale", m.speciale)
      .text_or_null("speciale_testo", m.speciale_testo)
      .i64_or_null("speciale_lat_e6", m.speciale_lat_e6)
      .i64_or_null("speciale_lon_e6", m.speciale_lon_e6)
      .put("sistema", optional_json(m.sistema, sistema_json))
      .put("sondaggio", optional_json(m.sondaggio, sondaggio_json))
      .put("anteprima", optional_json(m.anteprima, anteprima_json));
  return std::move(o).value();
}

json::Value reaction_item_json(const ReactionItem& r) {
  Oggetto o;
  o.text("message_uid", r.message_uid).text("chi", r.chi).text("emoji", r.emoji);
  return std::move(o).value();
}

json::Value draft_item_json(const DraftItem& d) {
  Oggetto o;
  o.text("kind", d.kind).text("id", d.id).text("text", d.text).u64("at_ms", d.at_ms);
  return std::move(o).value();
}

// Here anteprima is plain text, not the object that message_view_json puts under the same key, so
// one reader can't serve both.
json::Value group_last_view_json(const GroupLastView& g) {
  Oggetto o;
  o.u64("at_ms", g.at_ms).text("anteprima", g.anteprima).flag("mia", g.mia);
  return std::move(o).value();
}

// The two lists stay under separate keys, so a number has to be read together with the key it came
// under.
json::Value expired_messages_json(const ExpiredMessages& e) {
  Oggetto o;
  o.numbers("messages", e.messages).numbers("group_messages", e.group_messages);
  return std::move(o).value();
}

// con_immagine is only a flag; the picture itself is not in this object, unlike anteprima_json,
// which has an immagine key.
json::Value link_preview_card_json(const LinkPreviewCard& c) {
  Oggetto o;
  o.text("biglietto", c.biglietto)
      .text("titolo", c.titolo)
      .text("descrizione", c.descrizione)
      .text("dominio", c.dominio)
      .flag("con_immagine", c.con_immagine);
  return std::move(o).value();
}

json::Value reply_json_messages(Esito<std::vector<MessageView>> esito) {
  return reply_views(std::move(esito), message_view_json);
}
json::Value reply_json_reactions(Esito<std::vector<ReactionItem>> esito) {
  return reply_views(std::move(esito), reaction_item_json);
}
json::Value reply_json_drafts(Esito<std::vector<DraftItem>> esito) {
  return reply_views(std::move(esito), draft_item_json);
}
// Success with an empty optional is not an error: the payload is then a default Value, not an
// object with blank fields.
json::Value reply_json_group_last(Esito<std::optional<GroupLastView>> esito) {
  return reply_optional_view(std::move(esito), group_last_view_json);
}
json::Value reply_json_expired(Esito<ExpiredMessages> esito) {
  return reply_view(std::move(esito), expired_messages_json);
}
json::Value reply_json_link_preview(Esito<std::optional<LinkPreviewCard>> esito) {
  return reply_optional_view(std::move(esito), link_preview_card_json);
}

}  // namespace qv::varco
