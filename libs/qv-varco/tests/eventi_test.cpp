// Every event kind against the objects an independent script builds from the table of kinds.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "attese.hpp"
#include "qv/protocol/json.hpp"
#include "qv/varco/eventi.hpp"

namespace qv::varco {
namespace {

namespace eventi = client::eventi;
using client::ClientEvent;
using client::ErroreDellEvento;

// The largest unsigned 64-bit number, 2^64 - 1. A double cannot hold it and would round it to
// 18446744073709551616, so the rows that carry it match only when the number is written from the
// integer itself, digit for digit.
constexpr std::uint64_t kU64 = 18446744073709551615u;
// -9223372036854775808, the lowest signed 64-bit number. Its magnitude does not fit the same type,
// so a writer that put down a minus sign and then the negated value would overflow on the rows
// that use it for row_id and message_id.
constexpr std::int64_t kI64 = std::numeric_limits<std::int64_t>::min();

// The key followed by a tail that strains the JSON writer: two-byte UTF-8 characters, a quote, a
// backslash, a newline, the control byte 0x01, the byte 0x7f, which JSON lets stand unescaped, and
// a character that takes four bytes. The text starts with the key so that a value written under
// the wrong member shows: T("peer") cannot pass for T("uid"). The script has to build the same
// tail, so a change here needs one there.
std::string T(std::string_view key) { return std::string(key) + "\u00b7\u00e8\"\\\n\x01\x7f\U0001f600"; }
// L("pezzi") is "pezzi-1", "pezzi-2". Two different entries make a lost, doubled or swapped
// element visible, which a list of one or of equal texts would hide.
std::vector<std::string> L(std::string_view key) { return {std::string(key) + "-1", std::string(key) + "-2"}; }
// P("hidden_messages") is (-1, "hidden_messages-1") and (2, "hidden_messages-2"): a number below
// zero and one above, each tied to its own text, so a pair put together from two rows is caught.
std::vector<eventi::RigaTolta> P(std::string_view key) {
  return {{-1, std::string(key) + "-1"}, {2, std::string(key) + "-2"}};
}

using Evento = std::variant<ClientEvent, client::EventoDaSollevare>;

// One row: the key to look up in the script's output and the event to write. The constructors let
// a row pass a bare eventi struct. Overload resolution takes the one whose parameter can hold that
// struct, and this settles which alternative of Evento is filled; a struct that fitted both
// variants would make the call ambiguous and stop the build.
struct Caso {
  Caso(std::string n, ClientEvent e) : nome(std::move(n)), evento(std::move(e)) {}
  Caso(std::string n, client::EventoDaSollevare e) : nome(std::move(n)), evento(std::move(e)) {}
  std::string nome;
  Evento evento;
};

// The type name of the event. The visit opens only the outer variant and hands the ClientEvent or
// the EventoDaSollevare inside it to client_event_type, so that function must accept both. The
// result is a view, so a caller that keeps it makes a copy, as the set of kinds below does.
std::string_view tipo(const Evento& e) {
  return std::visit([](const auto& v) { return client_event_type(v); }, e);
}

// The table of events, with names of the form "<type>/pieno" or "<type>/vuoto". A pieno row fills
// its members with marked texts, true flags and numbers at the limit of their type, such as 65535
// for porta and 255 for rimaste. A vuoto row is there for kinds that can be written in a leaner
// way: its flags are false, its lists empty and its optional members left out, while its required
// texts stay as in the other row. The order of the rows does not matter, because each is looked up
// by name.
std::vector<Caso> casi() {
  // Members that a designated initializer does not name keep the default of their struct:
  // message_accepted/vuoto leaves out row_id, and group_left/vuoto leaves out both of its flags.
  // Such rows therefore test the defaults as well as the writer, and changing a default in the
  // struct can change their text.
  return {
      {"rientro_in_attesa/pieno", eventi::RientroInAttesa{.fino_ms = kU64}},
      {"connected/pieno", eventi::Connected{.one_time_prekeys = kU64}},
      {"disconnected/pieno", eventi::Disconnected{ErroreDellEvento{T("reason"), T("codice"), L("pezzi")}}},
      {"disconnected/vuoto", eventi::Disconnected{ErroreDellEvento{T("reason"), "", {}}}},
      {"message_received/pieno", eventi::MessageReceived{.peer = T("peer"), .peer_name = T("peer_name"), .body = T("body"), .at_ms = kU64, .mi_nomina = true, .uid = T("uid"), .via_diretta = true, .row_id = kI64, .chiamata = true}},
      {"message_received/vuoto", eventi::MessageReceived{.peer = T("peer"), .peer_name = T("peer_name"), .body = T("body"), .at_ms = kU64, .mi_nomina = false, .uid = T("uid"), .via_diretta = false}},
      {"diretto_da_scrivere/pieno", eventi::DirettoDaScrivere{.conn = kU64}},
      {"diretto_chiudi/pieno", eventi::DirettoChiudi{.conn = kU64}},
      {"diretto_annuncio/pieno", eventi::DirettoAnnuncio{}},
      {"diretto_collega/pieno", eventi::DirettoCollega{.vicino = T("vicino"), .estremi = L("estremi"), .porta = 65535}},
      {"diretto_collega/vuoto", eventi::DirettoCollega{.vicino = T("vicino"), .estremi = {}, .porta = 65535}},
      {"consegnato_diretto/pieno", eventi::ConsegnatoDiretto{.peer = T("peer"), .uid = T("uid")}},
      {"message_accepted/pieno", eventi::MessageAccepted{.client_id = T("client_id"), .row_id = kI64}},
      {"message_accepted/vuoto", eventi::MessageAccepted{.client_id = T("client_id")}},
      {"message_queued/pieno", eventi::MessageQueued{.peer = T("peer"), .message_id = kI64}},
      {"group_message_queued/pieno", eventi::GroupMessageQueued{.group_id = T("group_id"), .message_id = kI64}},
      {"group_removal_senza_titolo/pieno", eventi::GroupRemovalSenzaTitolo{.group_id = T("group_id"), .who = T("who"), .removed = L("removed")}},
      {"group_removal_senza_titolo/vuoto", eventi::GroupRemovalSenzaTitolo{.group_id = T("group_id"), .who = T("who"), .removed = {}}},
      {"group_ingresso/pieno", eventi::GroupIngresso{.group_id = T("group_id"), .who = T("who"), .entrati = L("entrati")}},
      {"group_ingresso/vuoto", eventi::GroupIngresso{.group_id = T("group_id"), .who = T("who"), .entrati = {}}},
      {"group_sfrattato/pieno", eventi::GroupSfrattato{.group_id = T("group_id"), .who = T("who"), .uscito_altrove = true}},
      {"group_sfrattato/vuoto", eventi::GroupSfrattato{.group_id = T("group_id"), .who = T("who")}},
      {"group_indietro/pieno", eventi::GroupIndietro{.group_id = T("group_id"), .name = T("name")}},
      {"group_rientro_rifiutato/pieno", eventi::GroupRientroRifiutato{.group_id = T("group_id"), .name = T("name"), .who = T("who")}},
      {"group_link_ritirato/pieno", eventi::GroupLinkRitirato{.group_id = T("group_id"), .name = T("name")}},
      {"group_sostituzione/pieno", eventi::GroupSostituzione{.group_id = T("group_id"), .chi = T("chi"), .di = T("di"), .confermata = true, .su_richiesta = true, .seconda_volta = true}},
      {"group_sostituzione/vuoto", eventi::GroupSostituzione{.group_id = T("group_id"), .chi = T("chi"), .di = T("di"), .confermata = false, .su_richiesta = false, .seconda_volta = false}},
      {"group_rientro_chiesto/pieno", eventi::GroupRientroChiesto{.group_id = T("group_id"), .who = T("who"), .device = T("device"), .seconda_volta = true}},
      {"group_rientro_chiesto/vuoto", eventi::GroupRientroChiesto{.group_id = T("group_id"), .who = T("who"), .device = T("device"), .seconda_volta = false}},
      {"group_amministratori_riscritti/pieno", eventi::GroupAmministratoriRiscritti{.group_id = T("group_id"), .who = T("who"), .prima = L("prima"), .dopo = L("dopo"), .regola_tolta = true}},
      {"group_amministratori_riscritti/vuoto", eventi::GroupAmministratoriRiscritti{.group_id = T("group_id"), .who = T("who"), .prima = {}, .dopo = {}, .regola_tolta = false}},
      {"group_ingresso_senza_titolo/pieno", eventi::GroupIngressoSenzaTitolo{.group_id = T("group_id"), .who = T("who"), .entrati = L("entrati")}},
      {"group_ingresso_senza_titolo/vuoto", eventi::GroupIngressoSenzaTitolo{.group_id = T("group_id"), .who = T("who"), .entrati = {}}},
      {"group_deve_aggiornare/pieno", eventi::GroupDeveAggiornare{.group_id = T("group_id"), .name = T("name"), .who = T("who")}},
      {"group_niente_schermate/pieno", eventi::GroupNienteSchermate{.group_id = T("group_id"), .who = T("who"), .attivo = true, .rifiutato = true}},
      {"group_niente_schermate/vuoto", eventi::GroupNienteSchermate{.group_id = T("group_id"), .who = T("who"), .attivo = false, .rifiutato = false}},
      {"contact_added/pieno", eventi::ContactAdded{.peer = T("peer"), .name = T("name"), .name_verified = true, .safety_number = T("safety_number")}},
      {"contact_added/vuoto", eventi::ContactAdded{.peer = T("peer"), .name = T("name"), .name_verified = false, .safety_number = T("safety_number")}},
      {"invito_usato/pieno", eventi::InvitoUsato{.digest = T("digest"), .usi = 4294967295u, .mostrato = true}},
      {"invito_usato/vuoto", eventi::InvitoUsato{.digest = T("digest"), .usi = 4294967295u, .mostrato = false}},
      {"message_rejected/pieno", eventi::MessageRejected{.client_id = T("client_id"), .detail = T("detail"), .codice = T("codice"), .row_id = kI64}},
      {"message_rejected/vuoto", eventi::MessageRejected{.client_id = T("client_id"), .detail = T("detail")}},
      {"group_typing/pieno", eventi::GroupTyping{.group_id = T("group_id"), .who = T("who"), .active = true}},
      {"group_typing/vuoto", eventi::GroupTyping{.group_id = T("group_id"), .who = T("who"), .active = false}},
      {"group_call/pieno", eventi::GroupCall{.group_id = T("group_id"), .call_id = T("call_id"), .from = T("from"), .passo = T("passo"), .video = true, .vede_lo_schermo = true, .dal_browser = true}},
      {"group_call/vuoto", eventi::GroupCall{.group_id = T("group_id"), .call_id = T("call_id"), .from = T("from"), .passo = T("passo"), .video = false}},
      {"cronologia_ricevuta/pieno", eventi::CronologiaRicevuta{.messaggi = kU64, .contatti = kU64}},
      {"niente_schermate/pieno", eventi::NienteSchermate{.peer = T("peer"), .attivo = true, .mio = true, .suo = true}},
      {"niente_schermate/vuoto", eventi::NienteSchermate{.peer = T("peer"), .attivo = false, .mio = false, .suo = false}},
      {"pausa/pieno", eventi::Pausa{.peer = T("peer"), .fino_ms = kU64, .mia = true, .sua = true}},
      {"pausa/vuoto", eventi::Pausa{.peer = T("peer"), .mia = false, .sua = false}},
      {"schermata_fatta/pieno", eventi::SchermataFatta{.peer = T("peer"), .da_me = true}},
      {"schermata_fatta/vuoto", eventi::SchermataFatta{.peer = T("peer"), .da_me = false}},
      {"sfondo_condiviso/pieno", eventi::SfondoCondiviso{.peer = T("peer"), .da_me = true}},
      {"sfondo_condiviso/vuoto", eventi::SfondoCondiviso{.peer = T("peer"), .da_me = false}},
      {"consegna_non_aperta/pieno", eventi::ConsegnaNonAperta{.peer = T("peer"), .quante = kU64}},
      {"kt_first_sighting/pieno", eventi::KtFirstSighting{}},
      {"kt_no_auditor/pieno", eventi::KtNoAuditor{}},
      {"outbox_flushed/pieno", eventi::OutboxFlushed{.sent = kU64}},
      {"timer_changed/pieno", eventi::TimerChanged{.peer = T("peer"), .seconds = 4294967295u, .by_me = true}},
      {"timer_changed/vuoto", eventi::TimerChanged{.peer = T("peer"), .seconds = 4294967295u, .by_me = false}},
      {"messages_read/pieno", eventi::MessagesRead{.peer = T("peer"), .message_uids = L("message_uids")}},
      {"messages_read/vuoto", eventi::MessagesRead{.peer = T("peer"), .message_uids = {}}},
      {"typing/pieno", eventi::Typing{.peer = T("peer"), .active = true}},
      {"typing/vuoto", eventi::Typing{.peer = T("peer"), .active = false}},
      {"reaction_changed/pieno", eventi::ReactionChanged{.peer = T("peer"), .message_uid = T("message_uid"), .who = T("who"), .emoji = T("emoji")}},
      {"message_edited/pieno", eventi::MessageEdited{.peer = T("peer"), .message_uid = T("message_uid"), .body = T("body"), .row_id = kI64}},
      {"message_edited/vuoto", eventi::MessageEdited{.peer = T("peer"), .message_uid = T("message_uid"), .body = T("body")}},
      {"vista_limitata/pieno", eventi::VistaLimitata{.peer = T("peer"), .group_id = T("group_id"), .message_id = kI64, .rimaste = 255, .aperta = true}},
      {"vista_limitata/vuoto", eventi::VistaLimitata{.message_id = kI64, .rimaste = 255, .aperta = false}},
      {"registro_chiamate_cambiato/pieno", eventi::RegistroChiamateCambiato{}},
      {"allegato_scaduto/pieno", eventi::AllegatoScaduto{.peer = T("peer"), .group_id = T("group_id"), .message_id = kI64}},
      {"allegato_scaduto/vuoto", eventi::AllegatoScaduto{.message_id = kI64}},
      {"call_signal/pieno", eventi::CallSignal{.peer = T("peer"), .call_id = T("call_id"), .passo = protocol::SegnaleChiamata::Schermo, .dati = T("dati"), .device = T("device")}},
      {"group_call_signal/pieno", eventi::GroupCallSignal{.group_id = T("group_id"), .call_id = T("call_id"), .from = T("from"), .passo = protocol::SegnaleChiamata::Schermo, .dati = T("dati"), .device = T("device")}},
      {"chiamata_altrove/pieno", eventi::ChiamataAltrove{.peer = T("peer"), .call_id = T("call_id"), .passo = protocol::SegnaleChiamata::Schermo, .dati = T("dati"), .device = T("device")}},
      {"chiamata_scartata/pieno", eventi::ChiamataScartata{}},
      {"group_renamed/pieno", eventi::GroupRenamed{.group_id = T("group_id"), .name = T("name"), .by = T("by")}},
      {"group_reaction/pieno", eventi::GroupReaction{.group_id = T("group_id"), .message_uid = T("message_uid"), .who = T("who"), .emoji = T("emoji")}},
      {"conversation_state_changed/pieno", eventi::ConversationStateChanged{T("peer"), P("hidden_messages"), P("hidden_group_messages"), {-1, 2}, {-1, 2}}},
      {"conversation_state_changed/vuoto", eventi::ConversationStateChanged{T("peer"), {}, {}, {}, {}}},
      {"profilo_aggiornato/pieno", eventi::ProfiloAggiornato{.peer = T("peer")}},
      {"mio_nome_arrivato/pieno", eventi::MioNomeArrivato{}},
      {"mia_foto_cambiata/pieno", eventi::MiaFotoCambiata{}},
      {"group_join_accepted/pieno", eventi::GroupJoinAccepted{.group_id = T("group_id"), .name = T("name"), .who = T("who"), .indirizzo = T("indirizzo")}},
      {"avvicina_esito/pieno", eventi::AvvicinaEsito{.indirizzo = T("indirizzo"), .nome = T("nome"), .finito = true}},
      {"avvicina_esito/vuoto", eventi::AvvicinaEsito{.indirizzo = T("indirizzo"), .finito = false}},
      {"group_vote/pieno", eventi::GroupVote{.group_id = T("group_id"), .message_uid = T("message_uid"), .who = T("who")}},
      {"group_message_deleted/pieno", eventi::GroupMessageDeleted{.group_id = T("group_id"), .message_uid = T("message_uid"), .row_id = kI64}},
      {"group_message_deleted/vuoto", eventi::GroupMessageDeleted{.group_id = T("group_id"), .message_uid = T("message_uid")}},
      {"group_left/pieno", eventi::GroupLeft{.group_id = T("group_id"), .who = T("who"), .uscito_altrove = true, .rifiuto = true}},
      {"group_left/vuoto", eventi::GroupLeft{.group_id = T("group_id"), .who = T("who")}},
      {"safety_number_changed/pieno", eventi::SafetyNumberChanged{.peer = T("peer"), .username = T("username")}},
      {"chiave_account_ruotata/pieno", eventi::ChiaveAccountRuotata{.peer = T("peer"), .username = T("username"), .era_verificata = true}},
      {"chiave_account_ruotata/vuoto", eventi::ChiaveAccountRuotata{.peer = T("peer"), .username = T("username"), .era_verificata = false}},
      {"cambio_chiave_non_autorizzato/pieno", eventi::CambioChiaveNonAutorizzato{.peer = T("peer"), .username = T("username"), .motivo = T("motivo")}},
      {"dispositivi_cambiati/pieno", eventi::DispositiviCambiati{.peer = T("peer"), .prima = 4294967295u, .adesso = 4294967295u}},
      {"messaggio_non_aperto/pieno", eventi::MessaggioNonAperto{.peer = T("peer")}},
      {"copia_gia_arrivata/pieno", eventi::CopiaGiaArrivata{}},
      {"non_aperto_gia_detto/pieno", eventi::NonApertoGiaDetto{}},
      {"dispositivo_nuovo/pieno", eventi::DispositivoNuovo{.device = T("device"), .name = T("name"), .added_at_ms = kU64}},
      {"account_rientrato/pieno", eventi::AccountRientrato{.device = T("device"), .name = T("name"), .quando_ms = kU64}},
      {"staccato/pieno", eventi::Staccato{.quando_ms = kU64}},
      {"message_deleted/pieno", eventi::MessageDeleted{.peer = T("peer"), .message_uid = T("message_uid"), .row_id = kI64}},
      {"message_deleted/vuoto", eventi::MessageDeleted{.peer = T("peer"), .message_uid = T("message_uid")}},
      {"message_synced/pieno", eventi::MessageSynced{.peer = T("peer"), .body = T("body"), .at_ms = kU64, .row_id = kI64}},
      {"message_synced/vuoto", eventi::MessageSynced{.peer = T("peer"), .body = T("body"), .at_ms = kU64}},
      {"kt_split_view/pieno", eventi::KtSplitView{.detail = T("detail")}},
      {"group_joined/pieno", eventi::GroupJoined{.group_id = T("group_id"), .members = kU64}},
      {"group_message/pieno", eventi::GroupMessage{.group_id = T("group_id"), .sender = T("sender"), .body = T("body"), .row_id = kI64}},
      {"group_message/vuoto", eventi::GroupMessage{.group_id = T("group_id"), .sender = T("sender"), .body = T("body")}},
      {"group_changed/pieno", eventi::GroupChanged{.group_id = T("group_id"), .members = kU64, .epoch = kU64}},
      {"policy_first_sighting/pieno", eventi::PolicyFirstSighting{.realm = T("realm")}},
      {"kt_failure/pieno", eventi::KtFailure{.detail = T("detail")}},
      {"error/pieno", eventi::Errore{ErroreDellEvento{T("detail"), T("codice"), L("pezzi")}, T("chi"), 4294967295u}},
      {"error/vuoto", eventi::Errore{ErroreDellEvento{T("detail"), "", {}}}},
  };
}

// Each call starts the script again, so a test keeps the map it gets instead of asking for it row
// by row.
std::map<std::string, std::string> attesi() { return test::script_lines("eventi_attesi.py"); }

// The event as one string in either outcome: its JSON, or "(guasto) " and the reason it could not
// be written. A JSON object starts with a brace, so the two cannot be confused, and a comparison
// with expected JSON that meets a failure prints the reason in the mismatch.
std::string scritto(const Evento& e) {
  // As in tipo, only the outer variant is opened here, and client_event_json finds the concrete
  // event itself.
  auto oggetto = std::visit([](const auto& v) { return client_event_json(v); }, e);
  return oggetto ? protocol::json::to_json(*oggetto) : "(guasto) " + oggetto.error();
}

// The table and the script are checked against each other in both directions. The loop demands a
// script line for each row, and the equal sizes at the end demand a row for each script line, as
// long as no name is repeated in the table. A new kind of event thus needs a row here, a line from
// the script and new values for both counts.
TEST(EventiJson, EveryKindWritesWhatTheScriptBuildsFromTheTable) {
  const auto righe = attesi();
  // 80 pieno rows and 36 vuoto rows make 116. The check is fatal, so a script that printed nothing
  // stops the test here with one message instead of going on to the rows.
  ASSERT_EQ(righe.size(), 116u);
  // Gathers the distinct types; the pieno and vuoto rows of one kind fall together into one entry.
  std::set<std::string> tipi;
  for (const auto& caso : casi()) {
    // Has to come before at(), which throws on a key that is not there; the fatal check names the
    // row instead.
    ASSERT_TRUE(righe.contains(caso.nome)) << caso.nome;
    // Compares whole texts, so the order of the keys, the escapes and the presence of each member
    // count, not just the values.
    EXPECT_EQ(scritto(caso.evento), righe.at(caso.nome)) << caso.nome;
    tipi.insert(std::string(tipo(caso.evento)));
    // The part before the slash must be the written type: "error/vuoto" gives "error", although
    // the struct is called Errore. Without this a row could hold the wrong event under a name
    // whose text happened to agree.
    EXPECT_EQ(caso.nome.substr(0, caso.nome.find('/')), tipo(caso.evento));
  }
  // Fails when two kinds share one type name, since the set would then come out smaller than the
  // number of pieno rows.
  EXPECT_EQ(tipi.size(), 80u);
  // Catches a line the script prints for which no row exists; the loop alone would pass over it.
  EXPECT_EQ(casi().size(), righe.size());
}

// Presence follows the member, not a common rule for empty values. An unset member may be dropped
// or written as null, and a false flag may be dropped or written as false, so each line pins one
// such choice.
TEST(EventiJson, PresenceRulesAtTheirEdges) {
  // A tentativo of 0 is a value that was set, so it is written. The empty code, the empty list of
  // pezzi and the missing chi leave no key behind.
  EXPECT_EQ(scritto(ClientEvent{eventi::Errore{ErroreDellEvento{"e", "", {}}, std::nullopt, 0u}}),
            R"({"detail":"e","tentativo":0,"type":"error"})");
  // The reason is written even when it is empty, while the empty codice beside it is dropped.
  EXPECT_EQ(scritto(ClientEvent{eventi::Disconnected{}}), R"({"reason":"","type":"disconnected"})");
  // Row 0 counts as present: the writer must ask whether row_id is set, not whether it is
  // different from zero.
  EXPECT_EQ(scritto(ClientEvent{eventi::MessageDeleted{"p", "u", 0}}), R"({"message_uid":"u","peer":"p","row_id":0,"type":"message_deleted"})");
  // Here a missing nome is written as null, unlike the missing chi above, and finito stays in the
  // object although it is false.
  EXPECT_EQ(scritto(ClientEvent{eventi::AvvicinaEsito{"a", std::nullopt, false}}),
            R"({"finito":false,"indirizzo":"a","nome":null,"type":"avvicina_esito"})");
  // The opposite choice for flags: a false uscito_altrove and a rifiuto left at its default do not
  // appear.
  EXPECT_EQ(scritto(ClientEvent{eventi::GroupLeft{"g", "w", false}}), R"({"group_id":"g","type":"group_left","who":"w"})");
}

// One bad text makes the whole event fail; no partial object and no replacement character comes
// out.
TEST(EventiJson, ATextThatIsNotUtf8FailsItsEvent) {
  // The byte 0xff occurs nowhere in valid UTF-8, so "p\xff" is refused for its last byte although
  // its first is plain ASCII.
  EXPECT_EQ(scritto(ClientEvent{eventi::Typing{"p\xff", true}}), "(guasto) il membro peer non e' un testo UTF-8 valido");
  // 0xc3 opens a two-byte character and the text ends before the second byte. The bad text is the
  // second of the list, behind a good one, so the check has to go through the entries; the message
  // names the list, not the position in it.
  EXPECT_EQ(scritto(ClientEvent{eventi::MessagesRead{"p", {"ok", "\xc3"}}}), "(guasto) il membro message_uids non e' un testo UTF-8 valido");
}

// The member named is the first one written whose text is bad, inside an error that stands
// among the event's members or a list of pairs too.
TEST(EventiJson, ABadTextNamesTheMemberItCameIn) {
  // This table hides the function casi() inside the test. Rows with more than one bad text fix the
  // order of the checks: an Errore whose detail and chi are both bad reports detail, although chi
  // comes first in sorted key order, and one with a bad entry in pezzi and a bad chi reports
  // pezzi. Reordering how the members are written would change these answers even where the JSON
  // of good events stayed the same.
  const struct {
    // Typed as Evento so that the table can also hold an EventoDaSollevare, as the last row does.
    Evento evento;
    // The JSON key expected in the message. For a text inside a pair it is the key of the whole
    // list.
    std::string membro;
  } casi[] = {
      {ClientEvent{eventi::Disconnected{ErroreDellEvento{"r", "c\xff", {"\xff"}}}}, "codice"},
      {ClientEvent{eventi::Errore{ErroreDellEvento{"\xff", "", {}}, "\xff"}}, "detail"},
      {ClientEvent{eventi::Errore{ErroreDellEvento{"e", "", {"ok", "\xc3"}}, "\xff"}}, "pezzi"},
      {ClientEvent{eventi::ConversationStateChanged{"p", {}, {{1, "\xff"}}, {}, {}}}, "hidden_group_messages"},
      {ClientEvent{eventi::CallSignal{"p", "c", protocol::SegnaleChiamata::Proposta, "\xff", "\xff"}}, "dati"},
      {client::EventoDaSollevare{eventi::AllegatoScaduto{.peer = std::nullopt, .group_id = "\xff", .message_id = 1}},
       "group_id"},
  };
  for (const auto& c : casi) {
    EXPECT_EQ(scritto(c.evento), "(guasto) il membro " + c.membro + " non e' un testo UTF-8 valido") << c.membro;
  }
}

}  // namespace
}  // namespace qv::varco
