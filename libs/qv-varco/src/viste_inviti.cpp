/*
 * Writes invitation links, their checks and previews, and digit codes as JSON. Nested parts, such
 * as the quadretto beside a link or the groups of a CifreView, have writers in the unnamed
 * namespace and are embedded by the public ones. The reply functions pass a writer to reply_view
 * or reply_views, which answer with the error alone when the Esito has failed. Payloads that are
 * just a string are wrapped by a local lambda in an object with one key.
 */
#include "qv/varco/viste_inviti.hpp"

#include "qv/varco/oggetto.hpp"
#include "scrittura.hpp"

namespace qv::varco {

namespace {

json::Value quadretto_json(const Quadretto& q) {
  Oggetto o;
  o.u64("lato", q.lato).texts("righe", q.righe);
  return std::move(o).value();
}

// There is a gruppo_json in viste_chiamate.cpp too; the unnamed namespace keeps each private to
// its file, so the name passed to list_json below stays a single function.
json::Value gruppo_json(const GruppoDiCifreView& g) {
  Oggetto o;
  o.text("cifre", g.cifre).text("compitate", g.compitate);
  return std::move(o).value();
}

}  // namespace

// The link may be null while attiva is still written, so a null link is a normal answer and not a
// sign of failure.
json::Value link_attiva_json(const LinkAttiva& l) {
  Oggetto o;
  o.text_or_null("link", l.link).flag("attiva", l.attiva);
  return std::move(o).value();
}

// The quadretto is put without a condition: a LinkWithQr holds one by value, so no optional writer
// is needed.
json::Value link_with_qr_json(const LinkWithQr& l) {
  Oggetto o;
  o.text("link", l.link).put("quadretto", quadretto_json(l.quadretto)).flag("chiave_dell_account", l.chiave_dell_account);
  return std::move(o).value();
}

// Used by the single and the list reply. The values of stato, bottone and punti arrive ready made;
// no state is worked out from the times here.
json::Value invite_link_item_json(const InviteLinkItem& i) {
  Oggetto o;
  o.text("digest", i.digest)
      .text_or_null("titolo", i.titolo)
      .u64("emesso_ms", i.emesso_ms)
      .text("specie", i.specie)
      .text("stato", i.stato)
      .u64_or_null("entrati", i.entrati)
      .text_or_null("chiude", i.chiude)
      .u64("fra", i.fra)
      .text("bottone", i.bottone)
      .flag("porta", i.porta)
      .texts("punti", i.punti);
  return std::move(o).value();
}

json::Value invite_preview_json(const InvitePreview& p) {
  Oggetto o;
  o.text_or_null("nome", p.nome)
      .text_or_null("nome_istituzionale", p.nome_istituzionale)
      .text("impronta", p.impronta)
      .u64("scade_ms", p.scade_ms);
  return std::move(o).value();
}

// The flags are written independently and nothing here makes them exclude one another, so a reader
// has to allow for more than one being true.
json::Value invite_check_json(const InviteCheck& c) {
  Oggetto o;
  o.text_or_null("nome", c.nome)
      .text_or_null("chi", c.chi)
      .text_or_null("nome_istituzionale", c.nome_istituzionale)
      .text("codice", c.codice)
      .flag("scaduto", c.scaduto)
      .flag("gia_dentro", c.gia_dentro)
      .flag("fra_le_richieste", c.fra_le_richieste)
      .text("impronta", c.impronta);
  return std::move(o).value();
}

// The keys cifre and compitate occur both at the top level and in each element of gruppi. They are
// copied, not derived from one another, so whoever fills a CifreView keeps them in step.
json::Value cifre_view_json(const CifreView& c) {
  Oggetto o;
  o.text("cifre", c.cifre)
      .text("compitate", c.compitate)
      .put("gruppi", list_json(c.gruppi, gruppo_json))
      .u64("scade_ms", c.scade_ms)
      .u64("tentativi", c.tentativi);
  return std::move(o).value();
}

json::Value reply_json_link_with_qr(Esito<LinkWithQr> esito) { return reply_view(std::move(esito), link_with_qr_json); }
json::Value reply_json_invite_link(Esito<InviteLinkItem> esito) {
  return reply_view(std::move(esito), invite_link_item_json);
}
json::Value reply_json_invite_links(Esito<std::vector<InviteLinkItem>> esito) {
  return reply_views(std::move(esito), invite_link_item_json);
}
json::Value reply_json_link_attiva(Esito<LinkAttiva> esito) { return reply_view(std::move(esito), link_attiva_json); }
json::Value reply_json_invite_preview(Esito<InvitePreview> esito) {
  return reply_view(std::move(esito), invite_preview_json);
}
json::Value reply_json_invite_check(Esito<InviteCheck> esito) { return reply_view(std::move(esito), invite_check_json); }
json::Value reply_json_cifre(Esito<CifreView> esito) { return reply_view(std::move(esito), cifre_view_json); }

json::Value reply_json_link(Esito<std::string> esito) {
  return reply_view(std::move(esito), [](const std::string& link) {
    Oggetto o;
    o.text("link", link);
    return std::move(o).value();
  });
}
// Goes through reply_view and not reply_optional_view, so a success without a name still gives an
// object with the nome key, where the other helper would give a bare default Value.
json::Value reply_json_joined_group(Esito<std::optional<std::string>> esito) {
  return reply_view(std::move(esito), [](const std::optional<std::string>& nome) {
    Oggetto o;
    o.text_or_null("nome", nome);
    return std::move(o).value();
  });
}
json::Value reply_json_peer(Esito<std::string> esito) {
  return reply_view(std::move(esito), [](const std::string& peer) {
    Oggetto o;
    o.text("peer", peer);
    return std::move(o).value();
  });
}

}  // namespace qv::varco
