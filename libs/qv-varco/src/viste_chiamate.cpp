/*
 * Turns call state, call log entries and ICE settings into JSON. A record writer builds one object
 * through a chained Oggetto, and nested records go through optional_json or list_json with a
 * writer of their own. The reply functions add only the success or error envelope from
 * scrittura.hpp. Keys are literals here, separate from the field names, so renaming a field leaves
 * the JSON as it was.
 */
#include "qv/varco/viste_chiamate.hpp"

#include "qv/varco/oggetto.hpp"
#include "scrittura.hpp"

namespace qv::varco {

namespace {

json::Value schermo_json(const chiamata::SchermoDellaVista& s) {
  Oggetto o;
  o.flag("mio", s.mio)
      .text("nome", s.nome)
      .text("impronta", s.impronta)
      .u64_or_null("conn", s.conn)
      .text_or_null("mid", s.mid)
      .flag("protetto", s.protetto);
  // value() is called on an rvalue, so o is spent here and must not be used afterwards. The other
  // writers end the same way.
  return std::move(o).value();
}

json::Value partecipante_json(const chiamata::PartecipanteDellaVista& p) {
  Oggetto o;
  o.text("nome", p.nome)
      .text("impronta", p.impronta)
      .u64_or_null("conn", p.conn)
      .flag("connessa", p.connessa)
      .flag("con_video", p.con_video)
      .flag_if_true("condivide", p.condivide)
      .flag_if_true("vede_lo_schermo", p.vede_lo_schermo)
      .flag_if_true("guarda_il_mio", p.guarda_il_mio)
      .flag_if_true("dal_browser", p.dal_browser);
  return std::move(o).value();
}

// Passed by name to optional_json, as partecipante_json is to list_json: a second overload of
// either would leave the template unable to deduce its F.
json::Value gruppo_json(const chiamata::GruppoDellaVista& g) {
  Oggetto o;
  o.text("group_id", g.group_id)
      .text("nome", g.nome)
      .text_or_null("da", g.da)
      .put("partecipanti", list_json(g.partecipanti, partecipante_json))
      .text_or_null("dettaglio", g.dettaglio)
      .text_or_null("dettaglio_chi", g.dettaglio_chi)
      .u64("massimo", g.massimo)
      .u64("colonne", g.colonne);
  return std::move(o).value();
}

}  // namespace

// The gruppo key is put on each call, with a default Value when there is no group, so its presence
// alone doesn't mean a group call.
json::Value call_view_json(const chiamata::CallView& c) {
  Oggetto o;
  o.text("fase", c.fase)
      .text_or_null("call_id", c.call_id)
      .text_or_null("peer", c.peer)
      .text_if_some("nome_mostrato", c.nome_mostrato)
      .flag("video", c.video)
      .text("avanzamento", c.avanzamento)
      .text_or_null("dettaglio", c.dettaglio)
      .u64_or_null("connessa_ms", c.connessa_ms)
      .flag("muto", c.muto)
      .flag("altoparlante", c.altoparlante)
      .flag("con_video", c.con_video)
      .flag("video_spento", c.video_spento)
      .flag("frontale", c.frontale)
      .flag("si_vede_l_altro", c.si_vede_l_altro)
      .text_or_null("ultima_fine", c.ultima_fine)
      .flag_if_true("ultima_mai_connessa", c.ultima_mai_connessa)
      .flag_if_true("ultima_non_verificata", c.ultima_non_verificata)
      .put("gruppo", optional_json(c.gruppo, gruppo_json))
      .flag_if_true("schermo_possibile", c.schermo_possibile)
      .text_if_some("schermo_perche_no", c.schermo_perche_no)
      .flag_if_true("velo", c.velo)
      .flag_if_true("niente_schermate", c.niente_schermate);
  // Kept out of the chain because it depends on a condition: with no screens the key is absent,
  // not an empty array.
  if (!c.schermi.empty()) o.put("schermi", list_json(c.schermi, schermo_json));
  return std::move(o).value();
}

// The key scadenza_s carries expires_at_s, so the two names have to be matched by hand when either
// side changes.
json::Value server_ice_json(const protocol::ConfigurazioneIce& s) {
  Oggetto o;
  o.texts("urls", s.urls)
      .text_or_null("username", s.username)
      .text_or_null("credential", s.credential)
      .u64("scadenza_s", s.expires_at_s);
  return std::move(o).value();
}

// Both nome_mostrato and soprannome are written, with no choice made between them here, so the
// reader of the JSON decides which one to show.
json::Value call_log_item_json(const CallLogItem& c) {
  Oggetto o;
  o.text("id", c.id)
      .text("call_id", c.call_id)
      .text_or_null("peer", c.peer)
      .text_or_null("chiave_invio", c.chiave_invio)
      .text_or_null("nome_mostrato", c.nome_mostrato)
      .flag("nome_tagliato", c.nome_tagliato)
      .text_or_null("soprannome", c.soprannome)
      .text("impronta", c.impronta)
      .u64("cambi_nome_recenti", c.cambi_nome_recenti)
      .text_or_null("group_id", c.group_id)
      .text_or_null("nome_gruppo", c.nome_gruppo)
      .u64("at_ms", c.at_ms)
      .text("esito", c.esito)
      .u64_or_null("durata_s", c.durata_s)
      .flag("video", c.video)
      .flag("ho_chiamato_io", c.ho_chiamato_io)
      .flag("non_vista", c.non_vista)
      .flag("scritta_da_me", c.scritta_da_me);
  return std::move(o).value();
}

json::Value reply_json_call_view(Esito<chiamata::CallView> esito) { return reply_view(std::move(esito), call_view_json); }
json::Value reply_json_server_ice(Esito<protocol::ConfigurazioneIce> esito) { return reply_view(std::move(esito), server_ice_json); }
// A bare bool has no record writer, so the lambda wraps it in an object with one key, relay_solo.
json::Value reply_json_ice_policy(Esito<bool> esito) {
  return reply_view(std::move(esito), [](bool relay_solo) {
    Oggetto o;
    o.flag("relay_solo", relay_solo);
    return std::move(o).value();
  });
}
// One Esito covers the whole list: either each entry is written or the reply holds just the error.
json::Value reply_json_call_log(Esito<std::vector<CallLogItem>> esito) {
  return reply_views(std::move(esito), call_log_item_json);
}

}  // namespace qv::varco
