/*
 * Turns contacts, chats, devices, passphrase outcomes and settings into JSON and wraps them into
 * replies. Writers nest: a chat entry can embed details of its last message, a device view its
 * position, and the reply for revealed chats joins a passphrase outcome with a list built by the
 * same writer as the normal chat list. Fields are mainly copied, but chat_list_item_json holds
 * back the preview when chat_bloccata is set, and salute_elenco_view_json works out one flag.
 */
#include "qv/varco/viste_persone.hpp"

#include "qv/client/facciata/conversazioni.hpp"
#include "qv/client/registro_chiamate.hpp"
#include "qv/varco/oggetto.hpp"
#include "scrittura.hpp"

namespace qv::varco {

// Builds an outcome that carries only its text and a waiting time; the remaining members get 0, 0
// and false. Values are matched by position, so reordering the members of PassphraseEsito would
// change what each one means here.
PassphraseEsito passphrase_esito_with(std::string esito, std::uint64_t attesa_s) {
  return PassphraseEsito{std::move(esito), attesa_s, 0, 0, false};
}

namespace {

std::string_view genere_text(protocol::GenereATempo g) {
  // There is no default case, so a compiler can warn when an enumerator is added. Foto leaves the
  // switch and shares the final return with any value outside the enumeration, so the text is
  // never empty.
  switch (g) {
    case protocol::GenereATempo::Video: return "video";
    case protocol::GenereATempo::File: return "file";
    case protocol::GenereATempo::Foto: break;
  }
  return "foto";
}

json::Value a_vista_json(const protocol::AVista& a) {
  Oggetto o;
  o.u64("visioni", a.visioni).u64("rimaste", a.rimaste).flag("video", a.video).flag("mia", a.mia).flag("aperta", a.aperta);
  return std::move(o).value();
}

json::Value a_tempo_json(const protocol::ATempo& a) {
  Oggetto o;
  o.u64("scade_alle_ms", a.scade_alle_ms).text("genere", genere_text(a.genere)).flag("scaduto", a.scaduto);
  return std::move(o).value();
}

// The duration takes the _if_some writer here and the _or_null one in the call log of
// viste_chiamate.cpp, so the two call objects are not interchangeable for a reader.
json::Value chiamata_json(const protocol::FineChiamataLocale& c) {
  Oggetto o;
  o.text("call_id", c.call_id)
      .text("esito", client::call_outcome_text(c.esito))
      .u64_if_some("durata_s", c.durata_s)
      .flag("video", c.video)
      .flag("ho_chiamato_io", c.ho_chiamato_io);
  return std::move(o).value();
}

// The three parts are nullable one by one, so a position may be known only in part, for instance
// with paese alone.
json::Value posizione_json(const PosizioneView& p) {
  Oggetto o;
  o.text_or_null("citta", p.citta).text_or_null("regione", p.regione).text_or_null("paese", p.paese);
  return std::move(o).value();
}

json::Value suoi_json(const SuoiDispositivi& s) {
  Oggetto o;
  o.u64("attivi", s.attivi).texts("tipi", s.tipi);
  return std::move(o).value();
}

json::Value ostacolo_json(const Ostacolo& s) {
  Oggetto o;
  o.text("motivo", s.motivo)
      .u64_or_null("quanti", s.quanti)
      .u64_or_null("mancano", s.mancano)
      .i64_or_null("pronto_dal_ms", s.pronto_dal_ms);
  return std::move(o).value();
}

}  // namespace

json::Value me_view_json(const MeView& m) {
  Oggetto o;
  o.text("address", m.address).text("username", m.username);
  return std::move(o).value();
}

json::Value niente_schermate_view_json(const NienteSchermateView& n) {
  Oggetto o;
  o.flag("mio", n.mio).flag("suo", n.suo).flag("attivo", n.attivo);
  return std::move(o).value();
}

json::Value discrezione_view_json(const DiscrezioneView& d) {
  Oggetto o;
  o.flag("nascosta", d.nascosta)
      .flag("chat_bloccata", d.chat_bloccata)
      .flag("ripristinata", d.ripristinata)
      .u64_or_null("anteprima", d.anteprima);
  return std::move(o).value();
}

json::Value stato_foto_view_json(const StatoFotoView& s) {
  Oggetto o;
  o.flag("c_e", s.c_e).text("chi", s.chi).u64("foto_versione", s.foto_versione);
  return std::move(o).value();
}

json::Value lista_view_json(const ListaView& l) {
  Oggetto o;
  o.text("id", l.id).text("nome", l.nome).texts("membri", l.membri);
  return std::move(o).value();
}

// contatto reuses severed_contact_item_json, so it has the same keys as an entry in the list of
// severed contacts. That function is defined further down, so its declaration has to come from an
// included header.
json::Value reciso_invito_view_json(const RecisoInvitoView& r) {
  Oggetto o;
  o.text("peer", r.peer)
      .flag("recuperabile", r.recuperabile)
      .put("contatto", optional_json(r.contatto, severed_contact_item_json))
      .flag("da_parte", r.da_parte);
  return std::move(o).value();
}

// Serves both the chat list and the revealed chats, so a change here reaches both. The first chain
// is written whatever the state of the chat; the test on chat_bloccata then decides how the
// preview keys are filled.
json::Value chat_list_item_json(const ChatListItem& c) {
  Oggetto o;
  o.text("peer", c.peer)
      .text("chiave_invio", c.chiave_invio)
      .text_or_null("nome_mostrato", c.nome_mostrato)
      .flag("nome_tagliato", c.nome_tagliato)
      .text_or_null("soprannome", c.soprannome)
      .text("impronta", c.impronta)
      .text_or_null("nome_precedente", c.nome_precedente)
      .u64_or_null("nome_cambiato_at_ms", c.nome_cambiato_at_ms)
      .u64("cambi_nome_recenti", c.cambi_nome_recenti)
      .flag("verified", c.verified)
      .u64_or_null("ultimo_ms", c.ultimo_ms)
      .u64("non_letti", c.non_letti)
      .flag("pinned", c.pinned)
      .u64_or_null("muted_until_ms", c.muted_until_ms)
      .flag("archived", c.archived)
      .flag("manual_unread", c.manual_unread)
      .u64_or_null("identity_changed_at_ms", c.identity_changed_at_ms)
      .flag("blocked", c.blocked)
      .u64_or_null("pausa_fino_ms", c.pausa_fino_ms)
      .u64_or_null("sua_pausa_fino_ms", c.sua_pausa_fino_ms)
      .flag("gli_ho_scritto", c.gli_ho_scritto)
      .flag("richiesta", c.richiesta)
      .flag("chat_bloccata", c.chat_bloccata)
      .flag("nascosta", c.nascosta)
      .flag("foto", c.foto)
      .u64("foto_versione", c.foto_versione)
      .flag("mostra_cerchio", c.mostra_cerchio)
      .u64_if_some("foto_cambiata_at_ms", c.foto_cambiata_at_ms);
  // A locked or hidden chat shows nothing of its last message.
  if (c.chat_bloccata) {
    // The four basic keys stay, with null and false in place of the content, so a reader finds
    // them in either case. The detail keys of the other branch are left out, since they too would
    // tell something of the last message.
    o.null("anteprima").flag("anteprima_mia", false).null("anteprima_allegato").null("anteprima_vocale_ms");
  } else {
    o.text_or_null("anteprima", c.anteprima)
        .flag("anteprima_mia", c.anteprima_mia)
        .text_or_null("anteprima_allegato", c.anteprima_allegato)
        .u64_or_null("anteprima_vocale_ms", c.anteprima_vocale_ms);
    // Each part is tested before it is dereferenced, and an absent one leaves no key at all. The
    // tests are separate, so nothing here keeps two of them from appearing together.
    if (c.anteprima_a_vista) o.put("anteprima_a_vista", a_vista_json(*c.anteprima_a_vista));
    if (c.anteprima_a_tempo) o.put("anteprima_a_tempo", a_tempo_json(*c.anteprima_a_tempo));
    if (c.anteprima_chiamata) o.put("anteprima_chiamata", chiamata_json(*c.anteprima_chiamata));
  }
  return std::move(o).value();
}

// giorni_rimasti arrives already computed and is not derived from scade_ms here, so whoever fills
// the item keeps the two in agreement.
json::Value severed_contact_item_json(const SeveredContactItem& s) {
  Oggetto o;
  o.text("peer", s.peer)
      .text_or_null("nome_mostrato", s.nome_mostrato)
      .flag("nome_tagliato", s.nome_tagliato)
      .text_or_null("soprannome", s.soprannome)
      .text("impronta", s.impronta)
      .u64("dal_ms", s.dal_ms)
      .u64("scade_ms", s.scade_ms)
      .u64("giorni_rimasti", s.giorni_rimasti);
  return std::move(o).value();
}

// The keys are written whatever esito says, so a 0 filled in by passphrase_esito_with looks the
// same as a counted 0.
json::Value passphrase_esito_json(const PassphraseEsito& p) {
  Oggetto o;
  o.text("esito", p.esito)
      .u64("attesa_s", p.attesa_s)
      .u64("mancano", p.mancano)
      .u64("minimo", p.minimo)
      .flag("copie_chiuse", p.copie_chiuse);
  return std::move(o).value();
}

json::Value device_item_json(const DeviceItem& d) {
  Oggetto o;
  o.text("id", d.id)
      .text("nome", d.nome)
      .text("nome_come", d.nome_come)
      .text_or_null("modello", d.modello)
      .u64("aggiunto_ms", d.aggiunto_ms)
      .u64_or_null("revocato_ms", d.revocato_ms)
      .flag("questo", d.questo)
      .flag("persona", d.persona);
  return std::move(o).value();
}

// A second shape for a device, with last access, presence and position where device_item_json has
// revocato_ms and persona, so the two objects can't stand in for each other.
json::Value device_view_json(const DeviceView& d) {
  Oggetto o;
  o.text("id", d.id)
      .text("nome", d.nome)
      .text("nome_come", d.nome_come)
      .text_or_null("tipo", d.tipo)
      .text_or_null("modello", d.modello)
      .flag("questo", d.questo)
      .flag("titolare", d.titolare)
      .u64("aggiunto_ms", d.aggiunto_ms)
      .u64_or_null("ultimo_accesso_ms", d.ultimo_accesso_ms)
      .flag("in_linea", d.in_linea)
      .put("posizione", optional_json(d.posizione, posizione_json));
  return std::move(o).value();
}

// miei is an array even when empty, while suoi is optional as a whole: a default Value there is
// not the same as an object with attivi at 0.
json::Value chi_legge_view_json(const ChiLeggeView& c) {
  Oggetto o;
  o.put("miei", list_json(c.miei, device_view_json))
      .put("suoi", optional_json(c.suoi, suoi_json))
      .flag("posso_disattivare", c.posso_disattivare)
      .flag("mostro_i_tipi", c.mostro_i_tipi)
      .flag("senza_rete", c.senza_rete);
  return std::move(o).value();
}

// da_dire is worked out here: it is true if deleghe_scadute has an entry, or elenco_scaduto or
// congelato is set. Entries in deleghe_da_rinnovare don't count: with one of those and nothing
// else set, da_dire is false.
json::Value salute_elenco_view_json(const SaluteElencoView& s) {
  Oggetto o;
  o.u64("versione", s.versione)
      .flag("elenco_scaduto", s.elenco_scaduto)
      .flag("congelato", s.congelato)
      .texts("deleghe_scadute", s.deleghe_scadute)
      .texts("deleghe_da_rinnovare", s.deleghe_da_rinnovare)
      .flag("da_dire", !s.deleghe_scadute.empty() || s.elenco_scaduto || s.congelato);
  return std::move(o).value();
}

json::Value permission_only_setting_json(const PermissionOnlySetting& p) {
  Oggetto o;
  o.flag("acceso", p.acceso).flag("verificato", p.verificato).put("ostacolo", optional_json(p.ostacolo, ostacolo_json));
  return std::move(o).value();
}

// The passphrase outcome travels inside a successful reply, next to the chats; the error reply is
// kept for a failed Esito. A chat with chat_bloccata still set comes without its preview here too,
// because the list uses chat_list_item_json.
json::Value reply_json_revealed_chats(Esito<ChatRivelate> esito) {
  return reply_view(std::move(esito), [](const ChatRivelate& r) {
    Oggetto o;
    o.put("passphrase", passphrase_esito_json(r.passphrase)).put("chat", list_json(r.chat, chat_list_item_json));
    return std::move(o).value();
  });
}
json::Value reply_json_severed_contacts(Esito<std::vector<SeveredContactItem>> esito) {
  return reply_views(std::move(esito), severed_contact_item_json);
}
json::Value reply_json_chat_list(Esito<std::vector<ChatListItem>> esito) {
  return reply_views(std::move(esito), chat_list_item_json);
}
json::Value reply_json_passphrase_esito(Esito<PassphraseEsito> esito) {
  return reply_view(std::move(esito), passphrase_esito_json);
}
json::Value reply_json_me(Esito<MeView> esito) { return reply_view(std::move(esito), me_view_json); }
json::Value reply_json_niente_schermate(Esito<NienteSchermateView> esito) {
  return reply_view(std::move(esito), niente_schermate_view_json);
}
json::Value reply_json_discrezione(Esito<DiscrezioneView> esito) { return reply_view(std::move(esito), discrezione_view_json); }
json::Value reply_json_stato_foto(Esito<StatoFotoView> esito) { return reply_view(std::move(esito), stato_foto_view_json); }
json::Value reply_json_liste(Esito<std::vector<ListaView>> esito) { return reply_views(std::move(esito), lista_view_json); }
json::Value reply_json_device_items(Esito<std::vector<DeviceItem>> esito) {
  return reply_views(std::move(esito), device_item_json);
}
json::Value reply_json_chi_legge(Esito<ChiLeggeView> esito) { return reply_view(std::move(esito), chi_legge_view_json); }
json::Value reply_json_salute_elenco(Esito<SaluteElencoView> esito) {
  return reply_view(std::move(esito), salute_elenco_view_json);
}
// An empty optional is a success with a default Value as payload, apart from the inner case where
// the object exists but its contatto is empty.
json::Value reply_json_reciso_dell_invito(Esito<std::optional<RecisoInvitoView>> esito) {
  return reply_optional_view(std::move(esito), reciso_invito_view_json);
}
json::Value reply_json_solo_permesso(Esito<PermissionOnlySetting> esito) {
  return reply_view(std::move(esito), permission_only_setting_json);
}

}  // namespace qv::varco
