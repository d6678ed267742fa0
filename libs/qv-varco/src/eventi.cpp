#include "qv/varco/eventi.hpp"

#include "qv/varco/oggetto.hpp"

namespace qv::varco {

namespace eventi = client::eventi;
using client::ErroreDellEvento;

namespace {

std::string_view segnale_text(protocol::SegnaleChiamata s) {
  using enum protocol::SegnaleChiamata;
  switch (s) {
    case Proposta: return "proposta";
    case Risposta: return "risposta";
    case Candidato: return "candidato";
    case Rifiuto: return "rifiuto";
    case Chiusura: return "chiusura";
    case Accettata: return "accettata";
    case Schermo: return "schermo";
  }
  return "proposta";
}

constexpr std::string_view tag(const eventi::RientroInAttesa&) { return "rientro_in_attesa"; }
constexpr std::string_view tag(const eventi::Connected&) { return "connected"; }
constexpr std::string_view tag(const eventi::Disconnected&) { return "disconnected"; }
constexpr std::string_view tag(const eventi::MessageReceived&) { return "message_received"; }
constexpr std::string_view tag(const eventi::DirettoDaScrivere&) { return "diretto_da_scrivere"; }
constexpr std::string_view tag(const eventi::DirettoChiudi&) { return "diretto_chiudi"; }
constexpr std::string_view tag(const eventi::DirettoAnnuncio&) { return "diretto_annuncio"; }
constexpr std::string_view tag(const eventi::DirettoCollega&) { return "diretto_collega"; }
constexpr std::string_view tag(const eventi::ConsegnatoDiretto&) { return "consegnato_diretto"; }
constexpr std::string_view tag(const eventi::MessageAccepted&) { return "message_accepted"; }
constexpr std::string_view tag(const eventi::MessageQueued&) { return "message_queued"; }
constexpr std::string_view tag(const eventi::GroupMessageQueued&) { return "group_message_queued"; }
constexpr std::string_view tag(const eventi::GroupRemovalSenzaTitolo&) { return "group_removal_senza_titolo"; }
constexpr std::string_view tag(const eventi::GroupIngresso&) { return "group_ingresso"; }
constexpr std::string_view tag(const eventi::GroupSfrattato&) { return "group_sfrattato"; }
constexpr std::string_view tag(const eventi::GroupIndietro&) { return "group_indietro"; }
constexpr std::string_view tag(const eventi::GroupRientroRifiutato&) { return "group_rientro_rifiutato"; }
constexpr std::string_view tag(const eventi::GroupLinkRitirato&) { return "group_link_ritirato"; }
constexpr std::string_view tag(const eventi::GroupSostituzione&) { return "group_sostituzione"; }
constexpr std::string_view tag(const eventi::GroupRientroChiesto&) { return "group_rientro_chiesto"; }
constexpr std::string_view tag(const eventi::GroupAmministratoriRiscritti&) { return "group_amministratori_riscritti"; }
constexpr std::string_view tag(const eventi::GroupIngressoSenzaTitolo&) { return "group_ingresso_senza_titolo"; }
constexpr std::string_view tag(const eventi::GroupDeveAggiornare&) { return "group_deve_aggiornare"; }
constexpr std::string_view tag(const eventi::GroupNienteSchermate&) { return "group_niente_schermate"; }
constexpr std::string_view tag(const eventi::ContactAdded&) { return "contact_added"; }
constexpr std::string_view tag(const eventi::InvitoUsato&) { return "invito_usato"; }
constexpr std::string_view tag(const eventi::MessageRejected&) { return "message_rejected"; }
constexpr std::string_view tag(const eventi::GroupTyping&) { return "group_typing"; }
constexpr std::string_view tag(const eventi::GroupCall&) { return "group_call"; }
constexpr std::string_view tag(const eventi::CronologiaRicevuta&) { return "cronologia_ricevuta"; }
constexpr std::string_view tag(const eventi::NienteSchermate&) { return "niente_schermate"; }
constexpr std::string_view tag(const eventi::Pausa&) { return "pausa"; }
constexpr std::string_view tag(const eventi::SchermataFatta&) { return "schermata_fatta"; }
constexpr std::string_view tag(const eventi::SfondoCondiviso&) { return "sfondo_condiviso"; }
constexpr std::string_view tag(const eventi::ConsegnaNonAperta&) { return "consegna_non_aperta"; }
constexpr std::string_view tag(const eventi::KtFirstSighting&) { return "kt_first_sighting"; }
constexpr std::string_view tag(const eventi::KtNoAuditor&) { return "kt_no_auditor"; }
constexpr std::string_view tag(const eventi::OutboxFlushed&) { return "outbox_flushed"; }
constexpr std::string_view tag(const eventi::TimerChanged&) { return "timer_changed"; }
constexpr std::string_view tag(const eventi::MessagesRead&) { return "messages_read"; }
constexpr std::string_view tag(const eventi::Typing&) { return "typing"; }
constexpr std::string_view tag(const eventi::ReactionChanged&) { return "reaction_changed"; }
constexpr std::string_view tag(const eventi::MessageEdited&) { return "message_edited"; }
constexpr std::string_view tag(const eventi::VistaLimitata&) { return "vista_limitata"; }
constexpr std::string_view tag(const eventi::RegistroChiamateCambiato&) { return "registro_chiamate_cambiato"; }
constexpr std::string_view tag(const eventi::AllegatoScaduto&) { return "allegato_scaduto"; }
constexpr std::string_view tag(const eventi::CallSignal&) { return "call_signal"; }
constexpr std::string_view tag(const eventi::GroupCallSignal&) { return "group_call_signal"; }
constexpr std::string_view tag(const eventi::ChiamataAltrove&) { return "chiamata_altrove"; }
constexpr std::string_view tag(const eventi::ChiamataScartata&) { return "chiamata_scartata"; }
constexpr std::string_view tag(const eventi::GroupRenamed&) { return "group_renamed"; }
constexpr std::string_view tag(const eventi::GroupReaction&) { return "group_reaction"; }
constexpr std::string_view tag(const eventi::ConversationStateChanged&) { return "conversation_state_changed"; }
constexpr std::string_view tag(const eventi::ProfiloAggiornato&) { return "profilo_aggiornato"; }
constexpr std::string_view tag(const eventi::MioNomeArrivato&) { return "mio_nome_arrivato"; }
constexpr std::string_view tag(const eventi::MiaFotoCambiata&) { return "mia_foto_cambiata"; }
constexpr std::string_view tag(const eventi::GroupJoinAccepted&) { return "group_join_accepted"; }
constexpr std::string_view tag(const eventi::AvvicinaEsito&) { return "avvicina_esito"; }
constexpr std::string_view tag(const eventi::GroupVote&) { return "group_vote"; }
constexpr std::string_view tag(const eventi::GroupMessageDeleted&) { return "group_message_deleted"; }
constexpr std::string_view tag(const eventi::GroupLeft&) { return "group_left"; }
constexpr std::string_view tag(const eventi::SafetyNumberChanged&) { return "safety_number_changed"; }
constexpr std::string_view tag(const eventi::ChiaveAccountRuotata&) { return "chiave_account_ruotata"; }
constexpr std::string_view tag(const eventi::CambioChiaveNonAutorizzato&) { return "cambio_chiave_non_autorizzato"; }
constexpr std::string_view tag(const eventi::DispositiviCambiati&) { return "dispositivi_cambiati"; }
constexpr std::string_view tag(const eventi::MessaggioNonAperto&) { return "messaggio_non_aperto"; }
constexpr std::string_view tag(const eventi::CopiaGiaArrivata&) { return "copia_gia_arrivata"; }
constexpr std::string_view tag(const eventi::NonApertoGiaDetto&) { return "non_aperto_gia_detto"; }
constexpr std::string_view tag(const eventi::DispositivoNuovo&) { return "dispositivo_nuovo"; }
constexpr std::string_view tag(const eventi::AccountRientrato&) { return "account_rientrato"; }
constexpr std::string_view tag(const eventi::Staccato&) { return "staccato"; }
constexpr std::string_view tag(const eventi::MessageDeleted&) { return "message_deleted"; }
constexpr std::string_view tag(const eventi::MessageSynced&) { return "message_synced"; }
constexpr std::string_view tag(const eventi::KtSplitView&) { return "kt_split_view"; }
constexpr std::string_view tag(const eventi::GroupJoined&) { return "group_joined"; }
constexpr std::string_view tag(const eventi::GroupMessage&) { return "group_message"; }
constexpr std::string_view tag(const eventi::GroupChanged&) { return "group_changed"; }
constexpr std::string_view tag(const eventi::PolicyFirstSighting&) { return "policy_first_sighting"; }
constexpr std::string_view tag(const eventi::KtFailure&) { return "kt_failure"; }
constexpr std::string_view tag(const eventi::Errore&) { return "error"; }

json::Value pairs(const std::vector<eventi::RigaTolta>& righe) {
  json::Value v;
  auto& elementi = v.data.emplace<json::Value::Array>();
  for (const auto& r : righe) {
    auto& coppia = elementi.emplace_back().data.emplace<json::Value::Array>();
    coppia.emplace_back().data = r.id;
    coppia.emplace_back().data = r.uid;
  }
  return v;
}

void scrivi(Oggetto& o, const eventi::RientroInAttesa& e) {
  o.tipo(tag(e));
  o.u64("fino_ms", e.fino_ms);
}

void scrivi(Oggetto& o, const eventi::Connected& e) {
  o.tipo(tag(e));
  o.u64("one_time_prekeys", e.one_time_prekeys);
}

void scrivi(Oggetto& o, const eventi::Disconnected& e) {
  o.tipo(tag(e));
  const ErroreDellEvento nessuno;
  const auto& errore = e.errore ? *e.errore : nessuno;
  o.text("reason", errore.testo);
  o.text_if_not_empty("codice", errore.codice);
  o.texts_if_not_empty("pezzi", errore.dettagli);
}

void scrivi(Oggetto& o, const eventi::MessageReceived& e) {
  o.tipo(tag(e));
  o.text("peer", e.peer);
  o.text("peer_name", e.peer_name);
  o.text("body", e.body);
  o.u64("at_ms", e.at_ms);
  o.flag("mi_nomina", e.mi_nomina);
  o.text("uid", e.uid);
  o.flag("via_diretta", e.via_diretta);
}

void scrivi(Oggetto& o, const eventi::DirettoDaScrivere& e) {
  o.tipo(tag(e));
  o.u64("conn", e.conn);
}

void scrivi(Oggetto& o, const eventi::DirettoChiudi& e) {
  o.tipo(tag(e));
  o.u64("conn", e.conn);
}

void scrivi(Oggetto& o, const eventi::DirettoAnnuncio& e) {
  o.tipo(tag(e));
}

void scrivi(Oggetto& o, const eventi::DirettoCollega& e) {
  o.tipo(tag(e));
  o.text("vicino", e.vicino);
  o.texts("estremi", e.estremi);
  o.u64("porta", e.porta);
}

void scrivi(Oggetto& o, const eventi::ConsegnatoDiretto& e) {
  o.tipo(tag(e));
  o.text("peer", e.peer);
  o.text("uid", e.uid);
}

void scrivi(Oggetto& o, const eventi::MessageAccepted& e) {
  o.tipo(tag(e));
  o.text("client_id", e.client_id);
}

void scrivi(Oggetto& o, const eventi::MessageQueued& e) {
  o.tipo(tag(e));
  o.text("peer", e.peer);
  o.i64("message_id", e.message_id);
}

void scrivi(Oggetto& o, const eventi::GroupMessageQueued& e) {
  o.tipo(tag(e));
  o.text("group_id", e.group_id);
  o.i64("message_id", e.message_id);
}

void scrivi(Oggetto& o, const eventi::GroupRemovalSenzaTitolo& e) {
  o.tipo(tag(e));
  o.text("group_id", e.group_id);
  o.text("who", e.who);
  o.texts("removed", e.removed);
}

void scrivi(Oggetto& o, const eventi::GroupIngresso& e) {
  o.tipo(tag(e));
  o.text("group_id", e.group_id);
  o.text("who", e.who);
  o.texts("entrati", e.entrati);
}

void scrivi(Oggetto& o, const eventi::GroupSfrattato& e) {
  o.tipo(tag(e));
  o.text("group_id", e.group_id);
  o.text("who", e.who);
  o.flag_if_true("uscito_altrove", e.uscito_altrove);
}

void scrivi(Oggetto& o, const eventi::GroupIndietro& e) {
  o.tipo(tag(e));
  o.text("group_id", e.group_id);
  o.text("name", e.name);
}

void scrivi(Oggetto& o, const eventi::GroupRientroRifiutato& e) {
  o.tipo(tag(e));
  o.text("group_id", e.group_id);
  o.text("name", e.name);
  o.text("who", e.who);
}

void scrivi(Oggetto& o, const eventi::GroupLinkRitirato& e) {
  o.tipo(tag(e));
  o.text("group_id", e.group_id);
  o.text("name", e.name);
}

void scrivi(Oggetto& o, const eventi::GroupSostituzione& e) {
  o.tipo(tag(e));
  o.text("group_id", e.group_id);
  o.text("chi", e.chi);
  o.text("di", e.di);
  o.flag("confermata", e.confermata);
  o.flag("su_richiesta", e.su_richiesta);
  o.flag("seconda_volta", e.seconda_volta);
}

void scrivi(Oggetto& o, const eventi::GroupRientroChiesto& e) {
  o.tipo(tag(e));
  o.text("group_id", e.group_id);
  o.text("who", e.who);
  o.text("device", e.device);
  o.flag("seconda_volta", e.seconda_volta);
}

void scrivi(Oggetto& o, const eventi::GroupAmministratoriRiscritti& e) {
  o.tipo(tag(e));
  o.text("group_id", e.group_id);
  o.text("who", e.who);
  o.texts("prima", e.prima);
  o.texts("dopo", e.dopo);
  o.flag("regola_tolta", e.regola_tolta);
}

void scrivi(Oggetto& o, const eventi::GroupIngressoSenzaTitolo& e) {
  o.tipo(tag(e));
  o.text("group_id", e.group_id);
  o.text("who", e.who);
  o.texts("entrati", e.entrati);
}

void scrivi(Oggetto& o, const eventi::GroupDeveAggiornare& e) {
  o.tipo(tag(e));
  o.text("group_id", e.group_id);
  o.text("name", e.name);
  o.text("who", e.who);
}

void scrivi(Oggetto& o, const eventi::GroupNienteSchermate& e) {
  o.tipo(tag(e));
  o.text("group_id", e.group_id);
  o.text("who", e.who);
  o.flag("attivo", e.attivo);
  o.flag("rifiutato", e.rifiutato);
}

void scrivi(Oggetto& o, const eventi::ContactAdded& e) {
  o.tipo(tag(e));
  o.text("peer", e.peer);
  o.text("name", e.name);
  o.flag("name_verified", e.name_verified);
  o.text("safety_number", e.safety_number);
}

void scrivi(Oggetto& o, const eventi::InvitoUsato& e) {
  o.tipo(tag(e));
  o.text("digest", e.digest);
  o.u64("usi", e.usi);
  o.flag("mostrato", e.mostrato);
}

void scrivi(Oggetto& o, const eventi::MessageRejected& e) {
  o.tipo(tag(e));
  o.text("client_id", e.client_id);
  o.text("detail", e.detail);
  o.text_if_some("codice", e.codice);
}

void scrivi(Oggetto& o, const eventi::GroupTyping& e) {
  o.tipo(tag(e));
  o.text("group_id", e.group_id);
  o.text("who", e.who);
  o.flag("active", e.active);
}

void scrivi(Oggetto& o, const eventi::GroupCall& e) {
  o.tipo(tag(e));
  o.text("group_id", e.group_id);
  o.text("call_id", e.call_id);
  o.text("from", e.from);
  o.text("passo", e.passo);
  o.flag("video", e.video);
  o.flag_if_true("vede_lo_schermo", e.vede_lo_schermo);
  o.flag_if_true("dal_browser", e.dal_browser);
}

void scrivi(Oggetto& o, const eventi::CronologiaRicevuta& e) {
  o.tipo(tag(e));
  o.u64("messaggi", e.messaggi);
  o.u64("contatti", e.contatti);
}

void scrivi(Oggetto& o, const eventi::NienteSchermate& e) {
  o.tipo(tag(e));
  o.text("peer", e.peer);
  o.flag("attivo", e.attivo);
  o.flag("mio", e.mio);
  o.flag("suo", e.suo);
}

void scrivi(Oggetto& o, const eventi::Pausa& e) {
  o.tipo(tag(e));
  o.text("peer", e.peer);
  o.u64_or_null("fino_ms", e.fino_ms);
  o.flag("mia", e.mia);
  o.flag("sua", e.sua);
}

void scrivi(Oggetto& o, const eventi::SchermataFatta& e) {
  o.tipo(tag(e));
  o.text("peer", e.peer);
  o.flag("da_me", e.da_me);
}

void scrivi(Oggetto& o, const eventi::SfondoCondiviso& e) {
  o.tipo(tag(e));
  o.text("peer", e.peer);
  o.flag("da_me", e.da_me);
}

void scrivi(Oggetto& o, const eventi::ConsegnaNonAperta& e) {
  o.tipo(tag(e));
  o.text("peer", e.peer);
  o.u64("quante", e.quante);
}

void scrivi(Oggetto& o, const eventi::KtFirstSighting& e) {
  o.tipo(tag(e));
}

void scrivi(Oggetto& o, const eventi::KtNoAuditor& e) {
  o.tipo(tag(e));
}

void scrivi(Oggetto& o, const eventi::OutboxFlushed& e) {
  o.tipo(tag(e));
  o.u64("sent", e.sent);
}

void scrivi(Oggetto& o, const eventi::TimerChanged& e) {
  o.tipo(tag(e));
  o.text("peer", e.peer);
  o.u64("seconds", e.seconds);
  o.flag("by_me", e.by_me);
}

void scrivi(Oggetto& o, const eventi::MessagesRead& e) {
  o.tipo(tag(e));
  o.text("peer", e.peer);
  o.texts("message_uids", e.message_uids);
}

void scrivi(Oggetto& o, const eventi::Typing& e) {
  o.tipo(tag(e));
  o.text("peer", e.peer);
  o.flag("active", e.active);
}

void scrivi(Oggetto& o, const eventi::ReactionChanged& e) {
  o.tipo(tag(e));
  o.text("peer", e.peer);
  o.text("message_uid", e.message_uid);
  o.text("who", e.who);
  o.text("emoji", e.emoji);
}

void scrivi(Oggetto& o, const eventi::MessageEdited& e) {
  o.tipo(tag(e));
  o.text("peer", e.peer);
  o.text("message_uid", e.message_uid);
  o.text("body", e.body);
}

void scrivi(Oggetto& o, const eventi::VistaLimitata& e) {
  o.tipo(tag(e));
  o.text_if_some("peer", e.peer);
  o.text_if_some("group_id", e.group_id);
  o.i64("message_id", e.message_id);
  o.u64("rimaste", e.rimaste);
  o.flag("aperta", e.aperta);
}

void scrivi(Oggetto& o, const eventi::RegistroChiamateCambiato& e) {
  o.tipo(tag(e));
}

void scrivi(Oggetto& o, const eventi::AllegatoScaduto& e) {
  o.tipo(tag(e));
  o.text_if_some("peer", e.peer);
  o.text_if_some("group_id", e.group_id);
  o.i64("message_id", e.message_id);
}

void scrivi(Oggetto& o, const eventi::CallSignal& e) {
  o.tipo(tag(e));
  o.text("peer", e.peer);
  o.text("call_id", e.call_id);
  o.text("passo", segnale_text(e.passo));
  o.text("dati", e.dati);
  o.text("device", e.device);
}

void scrivi(Oggetto& o, const eventi::GroupCallSignal& e) {
  o.tipo(tag(e));
  o.text("group_id", e.group_id);
  o.text("call_id", e.call_id);
  o.text("from", e.from);
  o.text("passo", segnale_text(e.passo));
  o.text("dati", e.dati);
  o.text("device", e.device);
}

void scrivi(Oggetto& o, const eventi::ChiamataAltrove& e) {
  o.tipo(tag(e));
  o.text("peer", e.peer);
  o.text("call_id", e.call_id);
  o.text("passo", segnale_text(e.passo));
  o.text("dati", e.dati);
  o.text("device", e.device);
}

void scrivi(Oggetto& o, const eventi::ChiamataScartata& e) {
  o.tipo(tag(e));
}

void scrivi(Oggetto& o, const eventi::GroupRenamed& e) {
  o.tipo(tag(e));
  o.text("group_id", e.group_id);
  o.text("name", e.name);
  o.text("by", e.by);
}

void scrivi(Oggetto& o, const eventi::GroupReaction& e) {
  o.tipo(tag(e));
  o.text("group_id", e.group_id);
  o.text("message_uid", e.message_uid);
  o.text("who", e.who);
  o.text("emoji", e.emoji);
}

void scrivi(Oggetto& o, const eventi::ConversationStateChanged& e) {
  o.tipo(tag(e));
  o.text("peer", e.peer);
  if (!e.hidden_messages.empty()) o.put("hidden_messages", pairs(e.hidden_messages));
  if (!e.hidden_group_messages.empty()) o.put("hidden_group_messages", pairs(e.hidden_group_messages));
  o.numbers_if_not_empty("erased_messages", e.erased_messages);
  o.numbers_if_not_empty("erased_group_messages", e.erased_group_messages);
}

void scrivi(Oggetto& o, const eventi::ProfiloAggiornato& e) {
  o.tipo(tag(e));
  o.text("peer", e.peer);
}

void scrivi(Oggetto& o, const eventi::MioNomeArrivato& e) {
  o.tipo(tag(e));
}

void scrivi(Oggetto& o, const eventi::MiaFotoCambiata& e) {
  o.tipo(tag(e));
}

void scrivi(Oggetto& o, const eventi::GroupJoinAccepted& e) {
  o.tipo(tag(e));
  o.text("group_id", e.group_id);
  o.text("name", e.name);
  o.text("who", e.who);
  o.text("indirizzo", e.indirizzo);
}

void scrivi(Oggetto& o, const eventi::AvvicinaEsito& e) {
  o.tipo(tag(e));
  o.text("indirizzo", e.indirizzo);
  o.text_or_null("nome", e.nome);
  o.flag("finito", e.finito);
}

void scrivi(Oggetto& o, const eventi::GroupVote& e) {
  o.tipo(tag(e));
  o.text("group_id", e.group_id);
  o.text("message_uid", e.message_uid);
  o.text("who", e.who);
}

void scrivi(Oggetto& o, const eventi::GroupMessageDeleted& e) {
  o.tipo(tag(e));
  o.text("group_id", e.group_id);
  o.text("message_uid", e.message_uid);
  o.i64_if_some("row_id", e.row_id);
}

void scrivi(Oggetto& o, const eventi::GroupLeft& e) {
  o.tipo(tag(e));
  o.text("group_id", e.group_id);
  o.text("who", e.who);
  o.flag_if_true("uscito_altrove", e.uscito_altrove);
}

void scrivi(Oggetto& o, const eventi::SafetyNumberChanged& e) {
  o.tipo(tag(e));
  o.text("peer", e.peer);
  o.text("username", e.username);
}

void scrivi(Oggetto& o, const eventi::ChiaveAccountRuotata& e) {
  o.tipo(tag(e));
  o.text("peer", e.peer);
  o.text("username", e.username);
  o.flag("era_verificata", e.era_verificata);
}

void scrivi(Oggetto& o, const eventi::CambioChiaveNonAutorizzato& e) {
  o.tipo(tag(e));
  o.text("peer", e.peer);
  o.text("username", e.username);
  o.text("motivo", e.motivo);
}

void scrivi(Oggetto& o, const eventi::DispositiviCambiati& e) {
  o.tipo(tag(e));
  o.text("peer", e.peer);
  o.u64("prima", e.prima);
  o.u64("adesso", e.adesso);
}

void scrivi(Oggetto& o, const eventi::MessaggioNonAperto& e) {
  o.tipo(tag(e));
  o.text("peer", e.peer);
}

void scrivi(Oggetto& o, const eventi::CopiaGiaArrivata& e) {
  o.tipo(tag(e));
}

void scrivi(Oggetto& o, const eventi::NonApertoGiaDetto& e) {
  o.tipo(tag(e));
}

void scrivi(Oggetto& o, const eventi::DispositivoNuovo& e) {
  o.tipo(tag(e));
  o.text("device", e.device);
  o.text("name", e.name);
  o.u64("added_at_ms", e.added_at_ms);
}

void scrivi(Oggetto& o, const eventi::AccountRientrato& e) {
  o.tipo(tag(e));
  o.text("device", e.device);
  o.text("name", e.name);
  o.u64("quando_ms", e.quando_ms);
}

void scrivi(Oggetto& o, const eventi::Staccato& e) {
  o.tipo(tag(e));
  o.u64("quando_ms", e.quando_ms);
}

void scrivi(Oggetto& o, const eventi::MessageDeleted& e) {
  o.tipo(tag(e));
  o.text("peer", e.peer);
  o.text("message_uid", e.message_uid);
  o.i64_if_some("row_id", e.row_id);
}

void scrivi(Oggetto& o, const eventi::MessageSynced& e) {
  o.tipo(tag(e));
  o.text("peer", e.peer);
  o.text("body", e.body);
  o.u64("at_ms", e.at_ms);
}

void scrivi(Oggetto& o, const eventi::KtSplitView& e) {
  o.tipo(tag(e));
  o.text("detail", e.detail);
}

void scrivi(Oggetto& o, const eventi::GroupJoined& e) {
  o.tipo(tag(e));
  o.text("group_id", e.group_id);
  o.u64("members", e.members);
}

void scrivi(Oggetto& o, const eventi::GroupMessage& e) {
  o.tipo(tag(e));
  o.text("group_id", e.group_id);
  o.text("sender", e.sender);
  o.text("body", e.body);
}

void scrivi(Oggetto& o, const eventi::GroupChanged& e) {
  o.tipo(tag(e));
  o.text("group_id", e.group_id);
  o.u64("members", e.members);
  o.u64("epoch", e.epoch);
}

void scrivi(Oggetto& o, const eventi::PolicyFirstSighting& e) {
  o.tipo(tag(e));
  o.text("realm", e.realm);
}

void scrivi(Oggetto& o, const eventi::KtFailure& e) {
  o.tipo(tag(e));
  o.text("detail", e.detail);
}

void scrivi(Oggetto& o, const eventi::Errore& e) {
  o.tipo(tag(e));
  o.text("detail", e.errore.testo);
  o.text_if_not_empty("codice", e.errore.codice);
  o.texts_if_not_empty("pezzi", e.errore.dettagli);
  o.text_if_some("chi", e.chi);
  o.u64_if_some("tentativo", e.tentativo);
}

template <class Variante>
std::expected<json::Value, std::string> write_event(const Variante& event) {
  Oggetto o;
  std::visit([&](const auto& e) { scrivi(o, e); }, event);
  return std::move(o).take();
}

}  // namespace

std::expected<json::Value, std::string> client_event_json(const client::ClientEvent& event) { return write_event(event); }
std::expected<json::Value, std::string> client_event_json(const client::EventoDaSollevare& event) {
  return write_event(event);
}

std::string_view client_event_type(const client::ClientEvent& event) {
  return std::visit([](const auto& e) { return tag(e); }, event);
}
std::string_view client_event_type(const client::EventoDaSollevare& event) {
  return std::visit([](const auto& e) { return tag(e); }, event);
}

}  // namespace qv::varco
