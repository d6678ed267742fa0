/*
 * Each kind of event is a plain struct that carries its data, its JSON type name and its member
 * description, and ClientEvent is the variant that can hold one of these kinds. Engine code builds
 * such a value, push_event in engine.hpp puts it in the EventRing, and drain_events later hands
 * the queue over in the order it was filled. In Disconnected and Errore the failure passes through
 * errore_dell_evento, and ErroreTraIMembri then spreads it among the event's own members. A new
 * kind needs its struct and a place in the variant's list. The ring has two locks with a fixed
 * order, stated beside them.
 */
#pragma once
// What the engine tells the interface, and the bounded ring that holds it until the desktop's
// pump drains it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "qv/esecuzione/custodito.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/client/eventi/descritto.hpp"
#include "qv/protocol/chiamate/segnale_chiamata.hpp"
#include "qv/protocol/json/writer.hpp"

namespace qv::client {

// An error as events carry it: the three faces the interface receives.
struct ErroreDellEvento {
  // Listed in non_elencati rather than in campi, so the record writer does not emit it by itself.
  // ErroreTraIMembri writes it, under "reason" in Disconnected and "detail" in Errore.
  std::string testo;
  // Left out of the JSON when empty, so a reader has to accept an error with no code, such as a
  // disconnect made from a text alone.
  std::string codice;
  // Its JSON key is "pezzi", not the member's name. Renaming the member is harmless to the
  // interface, while changing the key is not.
  std::vector<std::string> dettagli;

  // The events that hold this type default their own comparison, and a defaulted operator== is
  // deleted when a member cannot be compared.
  bool operator==(const ErroreDellEvento&) const = default;
  // Has to stay below the data members: the initializer of a static member sees only what the
  // class has declared above it. The same order holds in every event struct here.
  static constexpr auto campi = json::Fields{
      json::field("codice", &ErroreDellEvento::codice, json::omit_empty),
      json::field("pezzi", &ErroreDellEvento::dettagli, json::omit_empty),
  };
  // Its key is the event's: see ErroreTraIMembri.
  static constexpr auto non_elencati = std::tuple{&ErroreDellEvento::testo};
};

// An error among the members of the event that carries it, its text under `Chiave`; no error
// writes as an empty text.
template <json::Text Chiave>
struct ErroreTraIMembri {
  // Writes into the object that the caller has already opened, so the error never becomes a nested
  // object. With text "x", code "c" and no details, the Errore event gains "detail":"x" and
  // "codice":"c", and no "pezzi".
  template <class Written>
  static void write_fields(json::Writer& w, const ErroreDellEvento& e, Written&& written) {
    // The text goes out even when it is empty, unlike the code and the details, so the interface
    // can count on finding this key.
    w.key(Chiave.view());
    w.string(e.testo);
    // The key comes from the template's argument and stands in no field list of ErroreDellEvento,
    // so it has to be reported to the caller's callback by hand.
    written(Chiave.view());
    // The remaining members follow from campi. The callback is passed on by its name and not
    // forwarded, since it has already been used above and stays the caller's.
    json::write_fields(w, e, written);
  }
  // The form for an event whose error may be missing. It hands over to the overload above, so both
  // write the same keys: a none gives an empty text and neither code nor details.
  template <class Written>
  static void write_fields(json::Writer& w, const std::optional<ErroreDellEvento>& e, Written&& written) {
    // A const object like the one inside the optional, so the conditional below yields a reference
    // to one of the two and copies no strings. Being static, it is built once and only read
    // afterwards.
    static const ErroreDellEvento nessuno;
    write_fields(w, e ? *e : nessuno, written);
  }
};

// One way only: the result keeps strings, not the Codice or the typed fields. Code that has to
// decide by http_status or is_unreachable must ask the ClientError before it is turned into an
// event.
ErroreDellEvento errore_dell_evento(const ClientError& e);

namespace eventi {
// The session ended, or did not start; with the reason when there is one.
struct Disconnected {
  // None when there is no reason to give. In JSON that looks the same as an error whose three
  // parts are all empty, though in C++ the two compare unequal. Disconnected also heads the
  // variant's list, and a std::variant made with no value holds its first kind, so this struct
  // must stay default-constructible.
  std::optional<ErroreDellEvento> errore;
  // Comparing two ClientEvent values compares the kinds they hold, and std::variant can do that
  // only if each kind has its own operator==. A new event struct therefore needs this line too.
  bool operator==(const Disconnected&) const = default;
  // The name the interface sees as the event's type. It is independent of the struct's name
  // (Errore is "error"), so a struct can be renamed freely, but two kinds must not share one text.
  static constexpr std::string_view tipo = "disconnected";
  // Flattened, so the error's members stand beside the event's type. An event without an error
  // still carries "reason", as an empty text.
  static constexpr auto campi =
      json::Fields{json::field("", &Disconnected::errore, json::flatten, json::with<ErroreTraIMembri<"reason">>)};
};

// No auditor key is configured: nobody vouches for the log's tree.
struct KtNoAuditor {
  // There are no members, so two of these are always equal: the kind itself is the whole message.
  bool operator==(const KtNoAuditor&) const = default;
  static constexpr std::string_view tipo = "kt_no_auditor";
  // An event without data still needs its empty list: the concept Descritto asks for campi, and
  // without it the struct would have no JSON record.
  static constexpr auto campi = json::Fields{};
};
// A view of the log taken without a checkpoint to extend.
struct KtFirstSighting {
  bool operator==(const KtFirstSighting&) const = default;
  static constexpr std::string_view tipo = "kt_first_sighting";
  static constexpr auto campi = json::Fields{};
};
// A kind of its own beside SafetyNumberChanged, which has the same peer and username but not
// era_verificata. The interface has to handle the two types separately.
struct ChiaveAccountRuotata {
  std::string peer;
  std::string username;
  // Listed without omit_empty, so false is written as well and the interface never has to guess at
  // a missing key.
  bool era_verificata = false;
  bool operator==(const ChiaveAccountRuotata&) const = default;
  static constexpr std::string_view tipo = "chiave_account_ruotata";
  static constexpr auto campi = json::Fields{
      json::field("peer", &ChiaveAccountRuotata::peer),
      json::field("username", &ChiaveAccountRuotata::username),
      json::field("era_verificata", &ChiaveAccountRuotata::era_verificata),
  };
};
struct CambioChiaveNonAutorizzato {
  std::string peer;
  std::string username;
  // Always written, even when empty. It is free text, with no code beside it that the interface
  // could translate.
  std::string motivo;
  bool operator==(const CambioChiaveNonAutorizzato&) const = default;
  static constexpr std::string_view tipo = "cambio_chiave_non_autorizzato";
  static constexpr auto campi = json::Fields{
      json::field("peer", &CambioChiaveNonAutorizzato::peer),
      json::field("username", &CambioChiaveNonAutorizzato::username),
      json::field("motivo", &CambioChiaveNonAutorizzato::motivo),
  };
};
struct DispositivoNuovo {
  std::string device;
  std::string name;
  // The time's key is added_at_ms here and quando_ms in AccountRientrato, which otherwise has the
  // same members. A reader that shares code between the two must take the time from the right key.
  std::uint64_t added_at_ms = 0;
  bool operator==(const DispositivoNuovo&) const = default;
  static constexpr std::string_view tipo = "dispositivo_nuovo";
  static constexpr auto campi = json::Fields{
      json::field("device", &DispositivoNuovo::device),
      json::field("name", &DispositivoNuovo::name),
      json::field("added_at_ms", &DispositivoNuovo::added_at_ms),
  };
};
struct AccountRientrato {
  std::string device;
  std::string name;
  // Starts at 0 and is always written, so whoever builds the event has to set it: the JSON cannot
  // tell a time left unset from a real 0.
  std::uint64_t quando_ms = 0;
  bool operator==(const AccountRientrato&) const = default;
  static constexpr std::string_view tipo = "account_rientrato";
  static constexpr auto campi = json::Fields{
      json::field("device", &AccountRientrato::device),
      json::field("name", &AccountRientrato::name),
      json::field("quando_ms", &AccountRientrato::quando_ms),
  };
};
// The account revoked this device and it emptied itself.
struct Staccato {
  std::uint64_t quando_ms = 0;
  bool operator==(const Staccato&) const = default;
  static constexpr std::string_view tipo = "staccato";
  static constexpr auto campi = json::Fields{json::field("quando_ms", &Staccato::quando_ms)};
};
struct Connected {
  // Unsigned and 64 bits wide, as are the other counts of this kind below. A 0 is written like any
  // other number.
  std::uint64_t one_time_prekeys = 0;
  bool operator==(const Connected&) const = default;
  static constexpr std::string_view tipo = "connected";
  static constexpr auto campi = json::Fields{json::field("one_time_prekeys", &Connected::one_time_prekeys)};
};
struct OutboxFlushed {
  std::uint64_t sent = 0;
  bool operator==(const OutboxFlushed&) const = default;
  static constexpr std::string_view tipo = "outbox_flushed";
  static constexpr auto campi = json::Fields{json::field("sent", &OutboxFlushed::sent)};
};
// Something went wrong that the interface should show; with the sender and the attempt when
// they are known.
struct Errore {
  // The error is required here, while Disconnected may go without one. Its text goes out under
  // "detail".
  ErroreDellEvento errore;
  // None when the sender is not known, and the key is then left out instead of being written as
  // null.
  std::optional<std::string> chi{};
  // An unknown attempt is none, not 0: a number put here, even 0, claims that the attempt was
  // known.
  std::optional<std::uint32_t> tentativo{};
  bool operator==(const Errore&) const = default;
  static constexpr std::string_view tipo = "error";
  static constexpr auto campi = json::Fields{
      json::field("", &Errore::errore, json::flatten, json::with<ErroreTraIMembri<"detail">>),
      json::field("chi", &Errore::chi, json::omit_empty),
      json::field("tentativo", &Errore::tentativo, json::omit_empty),
  };
};
struct MessageAccepted {
  std::string client_id;
  // Left out of the JSON when none, so the interface must be able to match the event to its
  // message by client_id alone.
  std::optional<std::int64_t> row_id{};
  bool operator==(const MessageAccepted&) const = default;
  static constexpr std::string_view tipo = "message_accepted";
  static constexpr auto campi = json::Fields{
      json::field("client_id", &MessageAccepted::client_id),
      json::field("row_id", &MessageAccepted::row_id, json::omit_empty),
  };
};
// An outgoing message row was written or taken up again.
struct MessageQueued {
  std::string peer;
  // A plain number and always present, since this event speaks of a row that exists. The optional
  // row_id of other events may be missing.
  std::int64_t message_id = 0;
  bool operator==(const MessageQueued&) const = default;
  static constexpr std::string_view tipo = "message_queued";
  static constexpr auto campi = json::Fields{
      json::field("peer", &MessageQueued::peer),
      json::field("message_id", &MessageQueued::message_id),
  };
};
struct MessageRejected {
  std::string client_id;
  // A bare text and not an ErroreDellEvento, so this event has no "pezzi": the interface gets the
  // sentence and perhaps a code, but no parameters for wording it anew.
  std::string detail;
  // Optional here, while ErroreDellEvento keeps a plain string for its code. Both drop the key
  // when there is nothing to write.
  std::optional<std::string> codice;
  std::optional<std::int64_t> row_id{};
  bool operator==(const MessageRejected&) const = default;
  static constexpr std::string_view tipo = "message_rejected";
  static constexpr auto campi = json::Fields{
      json::field("client_id", &MessageRejected::client_id),
      json::field("detail", &MessageRejected::detail),
      json::field("codice", &MessageRejected::codice, json::omit_empty),
      json::field("row_id", &MessageRejected::row_id, json::omit_empty),
  };
};
struct InvitoUsato {
  std::string digest;
  // Three members of three types, all listed plainly, so an event with usi 0 and mostrato false
  // still writes both keys.
  std::uint32_t usi = 0;
  bool mostrato = false;
  bool operator==(const InvitoUsato&) const = default;
  static constexpr std::string_view tipo = "invito_usato";
  static constexpr auto campi = json::Fields{
      json::field("digest", &InvitoUsato::digest),
      json::field("usi", &InvitoUsato::usi),
      json::field("mostrato", &InvitoUsato::mostrato),
  };
};
struct RientroInAttesa {
  // Always a number here. Pausa has a key of the same name that may be null, so the two cannot be
  // read by the same rule.
  std::uint64_t fino_ms = 0;
  bool operator==(const RientroInAttesa&) const = default;
  static constexpr std::string_view tipo = "rientro_in_attesa";
  static constexpr auto campi = json::Fields{json::field("fino_ms", &RientroInAttesa::fino_ms)};
};
// A severance or a clear changed what the call register shows.
struct RegistroChiamateCambiato {
  bool operator==(const RegistroChiamateCambiato&) const = default;
  static constexpr std::string_view tipo = "registro_chiamate_cambiato";
  static constexpr auto campi = json::Fields{};
};
// A contact's account key was replaced.
struct SafetyNumberChanged {
  std::string peer;
  std::string username;
  bool operator==(const SafetyNumberChanged&) const = default;
  static constexpr std::string_view tipo = "safety_number_changed";
  static constexpr auto campi = json::Fields{
      json::field("peer", &SafetyNumberChanged::peer),
      json::field("username", &SafetyNumberChanged::username),
  };
};
// Our tenant realm's policy was seen for the first time; its key is pinned from now on.
struct PolicyFirstSighting {
  std::string realm;
  bool operator==(const PolicyFirstSighting&) const = default;
  static constexpr std::string_view tipo = "policy_first_sighting";
  static constexpr auto campi = json::Fields{json::field("realm", &PolicyFirstSighting::realm)};
};
// A copy of an envelope already handled was confirmed without a notice.
struct CopiaGiaArrivata {
  bool operator==(const CopiaGiaArrivata&) const = default;
  static constexpr std::string_view tipo = "copia_gia_arrivata";
  static constexpr auto campi = json::Fields{};
};
struct MessaggioNonAperto {
  std::string peer;
  bool operator==(const MessaggioNonAperto&) const = default;
  static constexpr std::string_view tipo = "messaggio_non_aperto";
  static constexpr auto campi = json::Fields{json::field("peer", &MessaggioNonAperto::peer)};
};
// Unlike MessaggioNonAperto it names no peer, so the interface cannot tie it to a conversation.
struct NonApertoGiaDetto {
  bool operator==(const NonApertoGiaDetto&) const = default;
  static constexpr std::string_view tipo = "non_aperto_gia_detto";
  static constexpr auto campi = json::Fields{};
};
// A new session with someone else was accepted and its sender recorded as a contact.
// A group this device entered, or whose re-entry was confirmed.
struct GroupJoined {
  std::string group_id;
  // Only the number of members. An interface that wants to show who they are has to ask for the
  // list separately.
  std::uint64_t members = 0;
  bool operator==(const GroupJoined&) const = default;
  static constexpr std::string_view tipo = "group_joined";
  static constexpr auto campi = json::Fields{
      json::field("group_id", &GroupJoined::group_id),
      json::field("members", &GroupJoined::members),
  };
};
// A message of ours stored in a group, before it goes out.
struct GroupMessageQueued {
  std::string group_id;
  // The id of the stored row, and no body: the interface reads the message itself from its row.
  // MessageQueued does the same for one-to-one messages.
  std::int64_t message_id = 0;
  bool operator==(const GroupMessageQueued&) const = default;
  static constexpr std::string_view tipo = "group_message_queued";
  static constexpr auto campi = json::Fields{
      json::field("group_id", &GroupMessageQueued::group_id),
      json::field("message_id", &GroupMessageQueued::message_id),
  };
};
// Someone could not be added: every device of theirs is too old for the group's rules.
struct GroupDeveAggiornare {
  std::string group_id;
  std::string name;
  std::string who;
  bool operator==(const GroupDeveAggiornare&) const = default;
  static constexpr std::string_view tipo = "group_deve_aggiornare";
  static constexpr auto campi = json::Fields{
      json::field("group_id", &GroupDeveAggiornare::group_id),
      json::field("name", &GroupDeveAggiornare::name),
      json::field("who", &GroupDeveAggiornare::who),
  };
};
// What members did in a group, as this device applied it. A group call opened, or a member
// joined or left it: `passo` is "apre", "entro" or "esco".
struct GroupCall {
  std::string group_id;
  std::string call_id;
  // Names the member who took the step. The group's id does not say that, whereas in a one-to-one
  // call signal the peer already does.
  std::string from;
  // Plain text, which the type does not hold to the three words named above. In GroupCallSignal
  // the member of the same name is the enum protocol::SegnaleChiamata, so the two are not
  // interchangeable.
  std::string passo;
  bool video = false;
  // This flag and the next are left out when false, while video is always written. A call with all
  // three false writes "video":false and neither of the other keys, so the interface reads a
  // missing one as false.
  bool vede_lo_schermo = false;
  bool dal_browser = false;
  bool operator==(const GroupCall&) const = default;
  static constexpr std::string_view tipo = "group_call";
  static constexpr auto campi = json::Fields{
      json::field("group_id", &GroupCall::group_id),
      json::field("call_id", &GroupCall::call_id),
      json::field("from", &GroupCall::from),
      json::field("passo", &GroupCall::passo),
      json::field("video", &GroupCall::video),
      json::field("vede_lo_schermo", &GroupCall::vede_lo_schermo, json::omit_empty),
      json::field("dal_browser", &GroupCall::dal_browser, json::omit_empty),
  };
};
struct GroupRenamed {
  std::string group_id;
  std::string name;
  // The member's key is "by" in this event and "who" in most of the other group events. The
  // interface reads these keys, so they cannot be made uniform on this side alone.
  std::string by;
  bool operator==(const GroupRenamed&) const = default;
  static constexpr std::string_view tipo = "group_renamed";
  static constexpr auto campi = json::Fields{
      json::field("group_id", &GroupRenamed::group_id),
      json::field("name", &GroupRenamed::name),
      json::field("by", &GroupRenamed::by),
  };
};
struct GroupReaction {
  std::string group_id;
  std::string message_uid;
  std::string who;
  // Always written, even when empty. ReactionChanged is the one-to-one counterpart and has a peer
  // where this has a group_id.
  std::string emoji;
  bool operator==(const GroupReaction&) const = default;
  static constexpr std::string_view tipo = "group_reaction";
  static constexpr auto campi = json::Fields{
      json::field("group_id", &GroupReaction::group_id),
      json::field("message_uid", &GroupReaction::message_uid),
      json::field("who", &GroupReaction::who),
      json::field("emoji", &GroupReaction::emoji),
  };
};
// Says who voted and on which message, but not for what. The interface has to read the poll again
// to show the new state.
struct GroupVote {
  std::string group_id;
  std::string message_uid;
  std::string who;
  bool operator==(const GroupVote&) const = default;
  static constexpr std::string_view tipo = "group_vote";
  static constexpr auto campi = json::Fields{
      json::field("group_id", &GroupVote::group_id),
      json::field("message_uid", &GroupVote::message_uid),
      json::field("who", &GroupVote::who),
  };
};
struct GroupMessageDeleted {
  std::string group_id;
  std::string message_uid;
  // The uid is always there, the row only when it is known, so the uid is what the interface can
  // rely on to find the message.
  std::optional<std::int64_t> row_id{};
  bool operator==(const GroupMessageDeleted&) const = default;
  static constexpr std::string_view tipo = "group_message_deleted";
  static constexpr auto campi = json::Fields{
      json::field("group_id", &GroupMessageDeleted::group_id),
      json::field("message_uid", &GroupMessageDeleted::message_uid),
      json::field("row_id", &GroupMessageDeleted::row_id, json::omit_empty),
  };
};
struct GroupChanged {
  std::string group_id;
  std::uint64_t members = 0;
  // The group's epoch goes with the member count, both as they stood when the event was built.
  // Events can wait in the ring, so a later GroupChanged for the same group replaces what this one
  // says.
  std::uint64_t epoch = 0;
  bool operator==(const GroupChanged&) const = default;
  static constexpr std::string_view tipo = "group_changed";
  static constexpr auto campi = json::Fields{
      json::field("group_id", &GroupChanged::group_id),
      json::field("members", &GroupChanged::members),
      json::field("epoch", &GroupChanged::epoch),
  };
};
// This device is behind the epoch of a group's messages.
struct GroupIndietro {
  // Says only that this device is behind, with no epoch number, so the interface cannot tell by
  // how much.
  std::string group_id;
  std::string name;
  bool operator==(const GroupIndietro&) const = default;
  static constexpr std::string_view tipo = "group_indietro";
  static constexpr auto campi = json::Fields{
      json::field("group_id", &GroupIndietro::group_id),
      json::field("name", &GroupIndietro::name),
  };
};
// Re-entries of members and the group's link, as this device handles them.
struct GroupRientroChiesto {
  std::string group_id;
  std::string who;
  std::string device;
  // Always written, false included. Whoever builds the event has to set it for a repeat, since the
  // default says it is the first time.
  bool seconda_volta = false;
  bool operator==(const GroupRientroChiesto&) const = default;
  static constexpr std::string_view tipo = "group_rientro_chiesto";
  static constexpr auto campi = json::Fields{
      json::field("group_id", &GroupRientroChiesto::group_id),
      json::field("who", &GroupRientroChiesto::who),
      json::field("device", &GroupRientroChiesto::device),
      json::field("seconda_volta", &GroupRientroChiesto::seconda_volta),
  };
};
struct GroupRientroRifiutato {
  std::string group_id;
  std::string name;
  std::string who;
  bool operator==(const GroupRientroRifiutato&) const = default;
  static constexpr std::string_view tipo = "group_rientro_rifiutato";
  static constexpr auto campi = json::Fields{
      json::field("group_id", &GroupRientroRifiutato::group_id),
      json::field("name", &GroupRientroRifiutato::name),
      json::field("who", &GroupRientroRifiutato::who),
  };
};
struct GroupLinkRitirato {
  std::string group_id;
  std::string name;
  bool operator==(const GroupLinkRitirato&) const = default;
  static constexpr std::string_view tipo = "group_link_ritirato";
  static constexpr auto campi = json::Fields{
      json::field("group_id", &GroupLinkRitirato::group_id),
      json::field("name", &GroupLinkRitirato::name),
  };
};
// Four texts in a row: an initializer that swaps two of them still compiles, so the order of the
// members matters wherever the event is built by position.
struct GroupJoinAccepted {
  std::string group_id;
  std::string name;
  std::string who;
  std::string indirizzo;
  bool operator==(const GroupJoinAccepted&) const = default;
  static constexpr std::string_view tipo = "group_join_accepted";
  static constexpr auto campi = json::Fields{
      json::field("group_id", &GroupJoinAccepted::group_id),
      json::field("name", &GroupJoinAccepted::name),
      json::field("who", &GroupJoinAccepted::who),
      json::field("indirizzo", &GroupJoinAccepted::indirizzo),
  };
};
// Received group content, and what it changed.
struct GroupIngresso {
  std::string group_id;
  std::string who;
  // Listed plainly, so an empty list is still written as an empty array. The lists of
  // ConversationStateChanged leave their key out instead.
  std::vector<std::string> entrati;
  bool operator==(const GroupIngresso&) const = default;
  static constexpr std::string_view tipo = "group_ingresso";
  static constexpr auto campi = json::Fields{
      json::field("group_id", &GroupIngresso::group_id),
      json::field("who", &GroupIngresso::who),
      json::field("entrati", &GroupIngresso::entrati),
  };
};
struct GroupSfrattato {
  std::string group_id;
  std::string who;
  // Written only when true. GroupLeft has the same flag with the same rule, so a missing key means
  // false in both.
  bool uscito_altrove = false;
  bool operator==(const GroupSfrattato&) const = default;
  static constexpr std::string_view tipo = "group_sfrattato";
  static constexpr auto campi = json::Fields{
      json::field("group_id", &GroupSfrattato::group_id),
      json::field("who", &GroupSfrattato::who),
      json::field("uscito_altrove", &GroupSfrattato::uscito_altrove, json::omit_empty),
  };
};
struct GroupTyping {
  std::string group_id;
  std::string who;
  // Both the start and the end of typing arrive as this event, which is why false is written out
  // rather than omitted.
  bool active = false;
  bool operator==(const GroupTyping&) const = default;
  static constexpr std::string_view tipo = "group_typing";
  static constexpr auto campi = json::Fields{
      json::field("group_id", &GroupTyping::group_id),
      json::field("who", &GroupTyping::who),
      json::field("active", &GroupTyping::active),
  };
};
struct GroupLeft {
  std::string group_id;
  std::string who;
  bool uscito_altrove = false;
  // Added without agreeing to it, and gone at once.
  bool rifiuto = false;
  bool operator==(const GroupLeft&) const = default;
  static constexpr std::string_view tipo = "group_left";
  // A member who left on another device, with no refusal, writes "uscito_altrove":true and no
  // "rifiuto". With both flags false only the group and the member appear.
  static constexpr auto campi = json::Fields{
      json::field("group_id", &GroupLeft::group_id),
      json::field("who", &GroupLeft::who),
      json::field("uscito_altrove", &GroupLeft::uscito_altrove, json::omit_empty),
      json::field("rifiuto", &GroupLeft::rifiuto, json::omit_empty),
  };
};
struct GroupMessage {
  std::string group_id;
  // The author's key is "sender" here, not "who". Compared with MessageReceived, this event has no
  // time and no uid, so only row_id leads to the stored row, and it may be missing.
  std::string sender;
  std::string body;
  std::optional<std::int64_t> row_id{};
  bool operator==(const GroupMessage&) const = default;
  static constexpr std::string_view tipo = "group_message";
  static constexpr auto campi = json::Fields{
      json::field("group_id", &GroupMessage::group_id),
      json::field("sender", &GroupMessage::sender),
      json::field("body", &GroupMessage::body),
      json::field("row_id", &GroupMessage::row_id, json::omit_empty),
  };
};
// Shaped like GroupIngressoSenzaTitolo, but its list goes out as "removed" and not "entrati".
struct GroupRemovalSenzaTitolo {
  std::string group_id;
  std::string who;
  std::vector<std::string> removed;
  bool operator==(const GroupRemovalSenzaTitolo&) const = default;
  static constexpr std::string_view tipo = "group_removal_senza_titolo";
  static constexpr auto campi = json::Fields{
      json::field("group_id", &GroupRemovalSenzaTitolo::group_id),
      json::field("who", &GroupRemovalSenzaTitolo::who),
      json::field("removed", &GroupRemovalSenzaTitolo::removed),
  };
};
// A member's leaf put back under a new one: `chi` did it, `di` is the member it was.
struct GroupSostituzione {
  std::string group_id;
  std::string chi;
  std::string di;
  // This flag and the two below are independent as far as the type goes, and all three are always
  // written, so the interface can test each one without first checking that it is there.
  bool confermata = false;
  bool su_richiesta = false;
  bool seconda_volta = false;
  bool operator==(const GroupSostituzione&) const = default;
  static constexpr std::string_view tipo = "group_sostituzione";
  static constexpr auto campi = json::Fields{
      json::field("group_id", &GroupSostituzione::group_id),
      json::field("chi", &GroupSostituzione::chi),
      json::field("di", &GroupSostituzione::di),
      json::field("confermata", &GroupSostituzione::confermata),
      json::field("su_richiesta", &GroupSostituzione::su_richiesta),
      json::field("seconda_volta", &GroupSostituzione::seconda_volta),
  };
};
struct GroupAmministratoriRiscritti {
  std::string group_id;
  std::string who;
  // The administrators come as two lists and not as a difference: with prima [A, B] and dopo [B,
  // C], the reader compares them to find that A is gone and C is new. Event equality compares
  // lists in order, so [A, B] and [B, A] count as different.
  std::vector<std::string> prima;
  std::vector<std::string> dopo;
  bool regola_tolta = false;
  bool operator==(const GroupAmministratoriRiscritti&) const = default;
  static constexpr std::string_view tipo = "group_amministratori_riscritti";
  static constexpr auto campi = json::Fields{
      json::field("group_id", &GroupAmministratoriRiscritti::group_id),
      json::field("who", &GroupAmministratoriRiscritti::who),
      json::field("prima", &GroupAmministratoriRiscritti::prima),
      json::field("dopo", &GroupAmministratoriRiscritti::dopo),
      json::field("regola_tolta", &GroupAmministratoriRiscritti::regola_tolta),
  };
};
// Has exactly the members of GroupIngresso. Only the type sets them apart, in the variant and in
// the JSON alike, so merging the two structs would lose the difference.
struct GroupIngressoSenzaTitolo {
  std::string group_id;
  std::string who;
  std::vector<std::string> entrati;
  bool operator==(const GroupIngressoSenzaTitolo&) const = default;
  static constexpr std::string_view tipo = "group_ingresso_senza_titolo";
  static constexpr auto campi = json::Fields{
      json::field("group_id", &GroupIngressoSenzaTitolo::group_id),
      json::field("who", &GroupIngressoSenzaTitolo::who),
      json::field("entrati", &GroupIngressoSenzaTitolo::entrati),
  };
};
struct GroupNienteSchermate {
  std::string group_id;
  std::string who;
  bool attivo = false;
  // Separate from attivo and always written beside it, so the interface has to look at both before
  // it shows the setting as changed.
  bool rifiutato = false;
  bool operator==(const GroupNienteSchermate&) const = default;
  static constexpr std::string_view tipo = "group_niente_schermate";
  static constexpr auto campi = json::Fields{
      json::field("group_id", &GroupNienteSchermate::group_id),
      json::field("who", &GroupNienteSchermate::who),
      json::field("attivo", &GroupNienteSchermate::attivo),
      json::field("rifiutato", &GroupNienteSchermate::rifiutato),
  };
};
struct ContactAdded {
  std::string peer;
  std::string name;
  // False unless set, so a producer that does not fill it in errs towards an unverified name. The
  // name itself is plain text either way, and the interface needs this flag to show the
  // difference.
  bool name_verified = false;
  std::string safety_number;
  bool operator==(const ContactAdded&) const = default;
  static constexpr std::string_view tipo = "contact_added";
  static constexpr auto campi = json::Fields{
      json::field("peer", &ContactAdded::peer),
      json::field("name", &ContactAdded::name),
      json::field("name_verified", &ContactAdded::name_verified),
      json::field("safety_number", &ContactAdded::safety_number),
  };
};
// The number of a peer's active devices changed.
struct DispositiviCambiati {
  std::string peer;
  // Numbers only: from 2 to 3 the reader learns that there is one device more, not which one. Both
  // are needed, since the new count alone would not say whether devices were gained or lost.
  std::uint32_t prima = 0;
  std::uint32_t adesso = 0;
  bool operator==(const DispositiviCambiati&) const = default;
  static constexpr std::string_view tipo = "dispositivi_cambiati";
  static constexpr auto campi = json::Fields{
      json::field("peer", &DispositiviCambiati::peer),
      json::field("prima", &DispositiviCambiati::prima),
      json::field("adesso", &DispositiviCambiati::adesso),
  };
};
// Has the same single member as KtSplitView. The two stay separate types so that the interface can
// treat a failed check and an impossible view of the log differently.
struct KtFailure {
  std::string detail;
  bool operator==(const KtFailure&) const = default;
  static constexpr std::string_view tipo = "kt_failure";
  static constexpr auto campi = json::Fields{json::field("detail", &KtFailure::detail)};
};
struct MioNomeArrivato {
  bool operator==(const MioNomeArrivato&) const = default;
  static constexpr std::string_view tipo = "mio_nome_arrivato";
  static constexpr auto campi = json::Fields{};
};
// Says only whose profile changed. The new content is not carried, so the interface has to read it
// again.
struct ProfiloAggiornato {
  std::string peer;
  bool operator==(const ProfiloAggiornato&) const = default;
  static constexpr std::string_view tipo = "profilo_aggiornato";
  static constexpr auto campi = json::Fields{json::field("peer", &ProfiloAggiornato::peer)};
};
struct MiaFotoCambiata {
  bool operator==(const MiaFotoCambiata&) const = default;
  static constexpr std::string_view tipo = "mia_foto_cambiata";
  static constexpr auto campi = json::Fields{};
};
// A row taken off the screen: its id, and its uid where the row is listed as hidden.
struct RigaTolta {
  // TupleOf writes the fields by position, in the order of campi: id 42 with uid "u" becomes [42,
  // "u"]. Swapping the two fields, or adding one before them, would change what each position
  // means to the reader.
  std::int64_t id = 0;
  std::string uid;
  // There is no tipo after this, so the struct does not meet the concept Evento: it is a part of
  // an event and cannot be sent alone.
  bool operator==(const RigaTolta&) const = default;
  // Written as the pair [id, uid].
  static constexpr auto campi = json::Fields{json::field("id", &RigaTolta::id), json::field("uid", &RigaTolta::uid)};
};
// Another of our devices changed a conversation; `peer` is the group's id for a group.
struct ConversationStateChanged {
  std::string peer;
  // One-to-one and group rows are kept in separate lists, because an id alone does not say which
  // of the two kinds of row it names.
  std::vector<RigaTolta> hidden_messages;
  std::vector<RigaTolta> hidden_group_messages;
  // Bare ids, unlike the pairs of the hidden lists: an erased row appears as 7, a hidden one as
  // [7, "u"]. The reader needs a different rule for each.
  std::vector<std::int64_t> erased_messages;
  std::vector<std::int64_t> erased_group_messages;
  bool operator==(const ConversationStateChanged&) const = default;
  using Righe = json::ListWith<json::TupleOf<RigaTolta>>;
  static constexpr std::string_view tipo = "conversation_state_changed";
  // The lists are left out when empty, so one hidden row in a one-to-one chat writes "peer" and
  // "hidden_messages" and nothing for the other three. The codec Righe is what turns each
  // RigaTolta into a pair instead of an object.
  static constexpr auto campi = json::Fields{
      json::field("peer", &ConversationStateChanged::peer),
      json::field("hidden_messages", &ConversationStateChanged::hidden_messages, json::with<Righe>, json::omit_empty),
      json::field("hidden_group_messages", &ConversationStateChanged::hidden_group_messages, json::with<Righe>,
                  json::omit_empty),
      json::field("erased_messages", &ConversationStateChanged::erased_messages, json::omit_empty),
      json::field("erased_group_messages", &ConversationStateChanged::erased_group_messages, json::omit_empty),
  };
};
struct ReactionChanged {
  std::string peer;
  std::string message_uid;
  std::string who;
  std::string emoji;
  bool operator==(const ReactionChanged&) const = default;
  static constexpr std::string_view tipo = "reaction_changed";
  static constexpr auto campi = json::Fields{
      json::field("peer", &ReactionChanged::peer),
      json::field("message_uid", &ReactionChanged::message_uid),
      json::field("who", &ReactionChanged::who),
      json::field("emoji", &ReactionChanged::emoji),
  };
};
struct MessageEdited {
  std::string peer;
  std::string message_uid;
  // The text travels with the event, so the interface can update the message without reading its
  // row. MessageDeleted, otherwise alike, has no body.
  std::string body;
  std::optional<std::int64_t> row_id{};
  bool operator==(const MessageEdited&) const = default;
  static constexpr std::string_view tipo = "message_edited";
  static constexpr auto campi = json::Fields{
      json::field("peer", &MessageEdited::peer),
      json::field("message_uid", &MessageEdited::message_uid),
      json::field("body", &MessageEdited::body),
      json::field("row_id", &MessageEdited::row_id, json::omit_empty),
  };
};
struct MessageDeleted {
  std::string peer;
  std::string message_uid;
  std::optional<std::int64_t> row_id;
  bool operator==(const MessageDeleted&) const = default;
  static constexpr std::string_view tipo = "message_deleted";
  static constexpr auto campi = json::Fields{
      json::field("peer", &MessageDeleted::peer),
      json::field("message_uid", &MessageDeleted::message_uid),
      json::field("row_id", &MessageDeleted::row_id, json::omit_empty),
  };
};
// A message that another of our devices sent or received was written here.
struct MessageSynced {
  // No uid is carried here: when row_id is missing, the interface is left with the peer, the text
  // and the time.
  std::string peer;
  std::string body;
  std::uint64_t at_ms = 0;
  std::optional<std::int64_t> row_id{};
  bool operator==(const MessageSynced&) const = default;
  static constexpr std::string_view tipo = "message_synced";
  static constexpr auto campi = json::Fields{
      json::field("peer", &MessageSynced::peer),
      json::field("body", &MessageSynced::body),
      json::field("at_ms", &MessageSynced::at_ms),
      json::field("row_id", &MessageSynced::row_id, json::omit_empty),
  };
};
struct TimerChanged {
  std::string peer;
  // An unsigned 32-bit count of seconds, enough for about 136 years. Other times in these events
  // are 64-bit values in milliseconds.
  std::uint32_t seconds = 0;
  bool by_me = false;
  bool operator==(const TimerChanged&) const = default;
  static constexpr std::string_view tipo = "timer_changed";
  static constexpr auto campi = json::Fields{
      json::field("peer", &TimerChanged::peer),
      json::field("seconds", &TimerChanged::seconds),
      json::field("by_me", &TimerChanged::by_me),
  };
};
struct NienteSchermate {
  std::string peer;
  // Carried on its own beside mio and suo: nothing here derives it from them, so whoever builds
  // the event must keep the three consistent.
  bool attivo = false;
  bool mio = false;
  bool suo = false;
  bool operator==(const NienteSchermate&) const = default;
  static constexpr std::string_view tipo = "niente_schermate";
  static constexpr auto campi = json::Fields{
      json::field("peer", &NienteSchermate::peer),
      json::field("attivo", &NienteSchermate::attivo),
      json::field("mio", &NienteSchermate::mio),
      json::field("suo", &NienteSchermate::suo),
  };
};
struct SchermataFatta {
  std::string peer;
  // Tells our own action from the peer's. In both cases peer names the conversation, so the
  // interface must not take it for the author without looking at this flag.
  bool da_me = false;
  bool operator==(const SchermataFatta&) const = default;
  static constexpr std::string_view tipo = "schermata_fatta";
  static constexpr auto campi = json::Fields{
      json::field("peer", &SchermataFatta::peer),
      json::field("da_me", &SchermataFatta::da_me),
  };
};
// The same members as SchermataFatta, with da_me read the same way; only the type says which of
// the two happened.
struct SfondoCondiviso {
  std::string peer;
  bool da_me = false;
  bool operator==(const SfondoCondiviso&) const = default;
  static constexpr std::string_view tipo = "sfondo_condiviso";
  static constexpr auto campi = json::Fields{
      json::field("peer", &SfondoCondiviso::peer),
      json::field("da_me", &SfondoCondiviso::da_me),
  };
};
struct MessageReceived {
  std::string peer;
  std::string peer_name;
  std::string body;
  std::uint64_t at_ms = 0;
  // Always written, like via_diretta. Of the flags in this event only chiamata is left out when
  // false.
  bool mi_nomina = false;
  std::string uid;
  bool via_diretta = false;
  std::optional<std::int64_t> row_id{};
  // The row is a call's record: it tells of a call, never of a new message.
  bool chiamata = false;
  bool operator==(const MessageReceived&) const = default;
  static constexpr std::string_view tipo = "message_received";
  // An ordinary message has no "chiamata" key at all, so a reader that ignores the key would take
  // a call's record for a new message. A missing "row_id" likewise means that the row is not
  // known.
  static constexpr auto campi = json::Fields{
      json::field("peer", &MessageReceived::peer),
      json::field("peer_name", &MessageReceived::peer_name),
      json::field("body", &MessageReceived::body),
      json::field("at_ms", &MessageReceived::at_ms),
      json::field("mi_nomina", &MessageReceived::mi_nomina),
      json::field("uid", &MessageReceived::uid),
      json::field("via_diretta", &MessageReceived::via_diretta),
      json::field("row_id", &MessageReceived::row_id, json::omit_empty),
      json::field("chiamata", &MessageReceived::chiamata, json::omit_empty),
  };
};
struct MessagesRead {
  std::string peer;
  // One event covers any number of messages, so a reader has to go through the whole list and not
  // stop at the first uid.
  std::vector<std::string> message_uids;
  bool operator==(const MessagesRead&) const = default;
  static constexpr std::string_view tipo = "messages_read";
  static constexpr auto campi = json::Fields{
      json::field("peer", &MessagesRead::peer),
      json::field("message_uids", &MessagesRead::message_uids),
  };
};
struct Typing {
  std::string peer;
  // When the ring overflows, the oldest events go first, so of a start and a stop both waiting in
  // it the start is lost before the stop. The last state told is the one that counts.
  bool active = false;
  bool operator==(const Typing&) const = default;
  static constexpr std::string_view tipo = "typing";
  static constexpr auto campi = json::Fields{
      json::field("peer", &Typing::peer),
      json::field("active", &Typing::active),
  };
};
struct Pausa {
  std::string peer;
  // Listed without omit_empty, so with no end time the key is still there, as null. The reader has
  // to accept null here, not a missing key.
  std::optional<std::uint64_t> fino_ms;
  bool mia = false;
  bool sua = false;
  bool operator==(const Pausa&) const = default;
  static constexpr std::string_view tipo = "pausa";
  static constexpr auto campi = json::Fields{
      json::field("peer", &Pausa::peer),
      json::field("fino_ms", &Pausa::fino_ms),
      json::field("mia", &Pausa::mia),
      json::field("sua", &Pausa::sua),
  };
};
// The peer could not open what we sent: how many of our rows that touched.
struct ConsegnaNonAperta {
  std::string peer;
  // How many rows, not which ones, so the interface cannot mark single messages from this event
  // alone.
  std::uint64_t quante = 0;
  bool operator==(const ConsegnaNonAperta&) const = default;
  static constexpr std::string_view tipo = "consegna_non_aperta";
  static constexpr auto campi = json::Fields{
      json::field("peer", &ConsegnaNonAperta::peer),
      json::field("quante", &ConsegnaNonAperta::quante),
  };
};
// Calls: a signal for the call engine, one answered on another of our devices, one for the
// mesh of a group call, and a call that was not let through.
struct CallSignal {
  std::string peer;
  std::string call_id;
  // The default is a real step, Proposta, and not an empty state. An event built without setting
  // passo would pass for a proposal.
  protocol::SegnaleChiamata passo = protocol::SegnaleChiamata::Proposta;
  std::string dati;
  std::string device;
  bool operator==(const CallSignal&) const = default;
  static constexpr std::string_view tipo = "call_signal";
  static constexpr auto campi = json::Fields{
      json::field("peer", &CallSignal::peer),
      json::field("call_id", &CallSignal::call_id),
      json::field("passo", &CallSignal::passo),
      json::field("dati", &CallSignal::dati),
      json::field("device", &CallSignal::device),
  };
};
// Has the same members as CallSignal but must stay a kind of its own: the interface hands a
// CallSignal to the call engine, while this one tells of a call taken elsewhere.
struct ChiamataAltrove {
  std::string peer;
  std::string call_id;
  protocol::SegnaleChiamata passo = protocol::SegnaleChiamata::Proposta;
  std::string dati;
  std::string device;
  bool operator==(const ChiamataAltrove&) const = default;
  static constexpr std::string_view tipo = "chiamata_altrove";
  static constexpr auto campi = json::Fields{
      json::field("peer", &ChiamataAltrove::peer),
      json::field("call_id", &ChiamataAltrove::call_id),
      json::field("passo", &ChiamataAltrove::passo),
      json::field("dati", &ChiamataAltrove::dati),
      json::field("device", &ChiamataAltrove::device),
  };
};
struct GroupCallSignal {
  std::string group_id;
  std::string call_id;
  // Needed beside device because a group has many possible senders. CallSignal has no such member,
  // as its peer already names the other side.
  std::string from;
  protocol::SegnaleChiamata passo = protocol::SegnaleChiamata::Proposta;
  std::string dati;
  std::string device;
  bool operator==(const GroupCallSignal&) const = default;
  static constexpr std::string_view tipo = "group_call_signal";
  static constexpr auto campi = json::Fields{
      json::field("group_id", &GroupCallSignal::group_id),
      json::field("call_id", &GroupCallSignal::call_id),
      json::field("from", &GroupCallSignal::from),
      json::field("passo", &GroupCallSignal::passo),
      json::field("dati", &GroupCallSignal::dati),
      json::field("device", &GroupCallSignal::device),
  };
};
// Carries neither the peer nor the call's id, so the interface learns that a call was dropped but
// not whose it was.
struct ChiamataScartata {
  bool operator==(const ChiamataScartata&) const = default;
  static constexpr std::string_view tipo = "chiamata_scartata";
  static constexpr auto campi = json::Fields{};
};
// A view of the log that cannot be ours; `detail` is the stored alarm's text.
struct KtSplitView {
  std::string detail;
  bool operator==(const KtSplitView&) const = default;
  static constexpr std::string_view tipo = "kt_split_view";
  static constexpr auto campi = json::Fields{json::field("detail", &KtSplitView::detail)};
};
struct CronologiaRicevuta {
  std::uint64_t messaggi = 0;
  std::uint64_t contatti = 0;
  bool operator==(const CronologiaRicevuta&) const = default;
  static constexpr std::string_view tipo = "cronologia_ricevuta";
  static constexpr auto campi = json::Fields{
      json::field("messaggi", &CronologiaRicevuta::messaggi),
      json::field("contatti", &CronologiaRicevuta::contatti),
  };
};
// An account archive is being written ("esportazione") or read ("importazione"): `fatti` out of
// `totale`, items written or bytes read.
struct ArchivioAvanzamento {
  // Also decides the unit of the two numbers below, so the interface must look at it before it
  // labels them as items or as bytes.
  std::string verso;
  std::uint64_t fatti = 0;
  // Starts at 0, so a reader that shows a percentage has to check it before dividing. With fatti
  // 50 and totale 200 the work is a quarter done, whichever unit is in use.
  std::uint64_t totale = 0;
  bool operator==(const ArchivioAvanzamento&) const = default;
  static constexpr std::string_view tipo = "archivio_avanzamento";
  static constexpr auto campi = json::Fields{
      json::field("verso", &ArchivioAvanzamento::verso),
      json::field("fatti", &ArchivioAvanzamento::fatti),
      json::field("totale", &ArchivioAvanzamento::totale),
  };
};
struct ArchivioEsportato {
  std::string percorso;
  // Only the number of attachments. ArchivioImportato reports more counts, since an import also
  // tells of contacts, messages and groups.
  std::uint64_t allegati = 0;
  bool operator==(const ArchivioEsportato&) const = default;
  static constexpr std::string_view tipo = "archivio_esportato";
  static constexpr auto campi = json::Fields{
      json::field("percorso", &ArchivioEsportato::percorso),
      json::field("allegati", &ArchivioEsportato::allegati),
  };
};
struct ArchivioImportato {
  std::uint64_t contatti = 0;
  std::uint64_t messaggi = 0;
  std::uint64_t gruppi = 0;
  // Counted apart from messaggi, so the number of all imported messages is the sum of the two.
  std::uint64_t messaggi_di_gruppo = 0;
  std::uint64_t allegati = 0;
  bool operator==(const ArchivioImportato&) const = default;
  static constexpr std::string_view tipo = "archivio_importato";
  static constexpr auto campi = json::Fields{
      json::field("contatti", &ArchivioImportato::contatti),
      json::field("messaggi", &ArchivioImportato::messaggi),
      json::field("gruppi", &ArchivioImportato::gruppi),
      json::field("messaggi_di_gruppo", &ArchivioImportato::messaggi_di_gruppo),
      json::field("allegati", &ArchivioImportato::allegati),
  };
};
// An approach made face to face ended: `finito` false when it was given up.
struct AvvicinaEsito {
  std::string indirizzo;
  // Written as null when there is no name, while an approach that was given up still has its
  // indirizzo. VistaLimitata below drops its missing members instead.
  std::optional<std::string> nome;
  bool finito = false;
  bool operator==(const AvvicinaEsito&) const = default;
  static constexpr std::string_view tipo = "avvicina_esito";
  static constexpr auto campi = json::Fields{
      json::field("indirizzo", &AvvicinaEsito::indirizzo),
      json::field("nome", &AvvicinaEsito::nome),
      json::field("finito", &AvvicinaEsito::finito),
  };
};
// A view-once message's views changed: `peer` for a one-to-one message, `group_id` for a group's.
struct VistaLimitata {
  // The type would accept both this and group_id, or neither. Whoever builds the event has to set
  // exactly one, because message_id alone does not say which conversation the row belongs to.
  std::optional<std::string> peer;
  std::optional<std::string> group_id;
  std::int64_t message_id = 0;
  // At most 255, being an 8-bit number. A 0 is written like any other value, so the interface can
  // tell when no views are left.
  std::uint8_t rimaste = 0;
  bool aperta = false;
  bool operator==(const VistaLimitata&) const = default;
  static constexpr std::string_view tipo = "vista_limitata";
  static constexpr auto campi = json::Fields{
      json::field("peer", &VistaLimitata::peer, json::omit_empty),
      json::field("group_id", &VistaLimitata::group_id, json::omit_empty),
      json::field("message_id", &VistaLimitata::message_id),
      json::field("rimaste", &VistaLimitata::rimaste),
      json::field("aperta", &VistaLimitata::aperta),
  };
};
}  // namespace eventi

// An event of any kind. Copying, moving, comparing or destroying a variant of this many kinds
// instantiates a visit over all of them, which cost each unit that handled events many seconds
// of compiling: these members are defined once, in eventi.cpp. Otherwise it is the variant.
struct ClientEvent
    : std::variant<eventi::Disconnected, eventi::Connected, eventi::OutboxFlushed, eventi::Errore,
                   eventi::MessageAccepted, eventi::MessageRejected, eventi::InvitoUsato,
                   eventi::RientroInAttesa, eventi::KtNoAuditor, eventi::KtFirstSighting,
                   eventi::ChiaveAccountRuotata, eventi::CambioChiaveNonAutorizzato,
                   eventi::DispositivoNuovo, eventi::AccountRientrato, eventi::Staccato,
                   eventi::RegistroChiamateCambiato, eventi::SafetyNumberChanged,
                   eventi::PolicyFirstSighting, eventi::ContactAdded, eventi::DispositiviCambiati,
                   eventi::CopiaGiaArrivata, eventi::MessaggioNonAperto, eventi::NonApertoGiaDetto,
                   eventi::KtFailure, eventi::MioNomeArrivato, eventi::ProfiloAggiornato,
                   eventi::MiaFotoCambiata, eventi::MessageQueued,
                   eventi::ConversationStateChanged, eventi::ReactionChanged,
                   eventi::MessageEdited, eventi::MessageDeleted, eventi::MessageSynced,
                   eventi::TimerChanged, eventi::NienteSchermate, eventi::SchermataFatta,
                   eventi::SfondoCondiviso, eventi::MessageReceived, eventi::MessagesRead,
                   eventi::Typing, eventi::Pausa, eventi::ConsegnaNonAperta, eventi::CallSignal,
                   eventi::ChiamataAltrove, eventi::GroupCallSignal, eventi::ChiamataScartata,
                   eventi::KtSplitView, eventi::CronologiaRicevuta, eventi::ArchivioAvanzamento,
                   eventi::ArchivioEsportato, eventi::ArchivioImportato, eventi::AvvicinaEsito,
                   eventi::VistaLimitata, eventi::GroupJoined, eventi::GroupIndietro,
                   eventi::GroupMessageQueued, eventi::GroupDeveAggiornare, eventi::GroupCall,
                   eventi::GroupRenamed, eventi::GroupReaction, eventi::GroupVote,
                   eventi::GroupMessageDeleted, eventi::GroupIngresso, eventi::GroupSfrattato,
                   eventi::GroupTyping, eventi::GroupLeft, eventi::GroupMessage,
                   eventi::GroupChanged, eventi::GroupRientroChiesto,
                   eventi::GroupRientroRifiutato, eventi::GroupLinkRitirato,
                   eventi::GroupJoinAccepted, eventi::GroupNienteSchermate,
                   eventi::GroupRemovalSenzaTitolo, eventi::GroupAmministratoriRiscritti,
                   eventi::GroupIngressoSenzaTitolo, eventi::GroupSostituzione> {
  using Varianti = variant;
  using Varianti::Varianti;
  ClientEvent();
  ClientEvent(const ClientEvent&);
  ClientEvent(ClientEvent&&) noexcept;
  ClientEvent& operator=(const ClientEvent&);
  ClientEvent& operator=(ClientEvent&&) noexcept;
  ~ClientEvent();
  friend bool operator==(const ClientEvent&, const ClientEvent&);
};

// Overloaded with a form that takes a text. A string literal selects that one, since ClientError
// cannot be made from a text.
ClientEvent disconnected_event(const ClientError& e);
// A `disconnected` whose reason is only a text, with no code.
ClientEvent disconnected_event(std::string reason);
// Takes only the error, so it has no sender or attempt to put in the event. A caller that knows
// them has to fill in chi and tentativo of an eventi::Errore.
ClientEvent error_event(const ClientError& e);

// Pushing never waits for the reader; when the reader falls behind the oldest events go. The
// reader waits for the next push instead of polling.
class EventRing {
 public:
  // A bound on memory if the reader stops draining. After 1001 pushes with no drain, the first
  // event is gone and events 2 to 1001 remain, and nothing in what drain returns marks the gap.
  static constexpr std::size_t kCapienza = 1000;

  // Takes the event by value, so a caller that is done with it can move it in. The store's damage
  // hook pushes while it holds the store mutex, as the lock order in engine.hpp allows, so this
  // must stay short and must never reach for the store.
  void push(ClientEvent event);
  // Every queued event, oldest first; the ring is then empty.
  std::vector<ClientEvent> drain();
  // Returns once an event is queued, once `fermo` is set and wake() called, or after `quanto`.
  void wait_for_event(std::chrono::nanoseconds quanto, const std::atomic<bool>& fermo);
  // Wakes every waiter to look again: after a push, or after a waiter's `fermo` was set.
  void wake();

 private:
  // Lock order: `attesa_` before the events' own lock. A push takes them one after the other.
  std::mutex attesa_;
  // Used with attesa_. A waiter has to look at the queue and at fermo while holding that mutex,
  // and a waker has to pass through it, or a push that lands between the look and the sleep would
  // go unnoticed until the time runs out.
  std::condition_variable arrivo_;
  // A deque because new events go in at the back while old ones are dropped at the front, and both
  // are cheap there. It has a lock of its own, so a push does not hold it together with attesa_
  // and cannot invert the order given above.
  esecuzione::Custodito<std::deque<ClientEvent>> eventi_;
};

}  // namespace qv::client
