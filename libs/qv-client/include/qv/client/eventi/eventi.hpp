#pragma once
// What the engine tells the interface, and the bounded ring that holds it until the desktop's
// pump drains it.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qv/esecuzione/custodito.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/chiamate/segnale_chiamata.hpp"

namespace qv::client {

// An error as events carry it: the three faces the interface receives.
struct ErroreDellEvento {
  std::string testo;
  std::string codice;
  std::vector<std::string> dettagli;

  bool operator==(const ErroreDellEvento&) const = default;
};

ErroreDellEvento errore_dell_evento(const ClientError& e);

namespace eventi {
// The session ended, or did not start; with the reason when there is one.
struct Disconnected {
  std::optional<ErroreDellEvento> errore;
  bool operator==(const Disconnected&) const = default;
};

// No auditor key is configured: nobody vouches for the log's tree.
struct KtNoAuditor {
  bool operator==(const KtNoAuditor&) const = default;
};
// A view of the log taken without a checkpoint to extend.
struct KtFirstSighting {
  bool operator==(const KtFirstSighting&) const = default;
};
struct ChiaveAccountRuotata {
  std::string peer;
  std::string username;
  bool era_verificata = false;
  bool operator==(const ChiaveAccountRuotata&) const = default;
};
struct CambioChiaveNonAutorizzato {
  std::string peer;
  std::string username;
  std::string motivo;
  bool operator==(const CambioChiaveNonAutorizzato&) const = default;
};
struct DispositivoNuovo {
  std::string device;
  std::string name;
  std::uint64_t added_at_ms = 0;
  bool operator==(const DispositivoNuovo&) const = default;
};
struct AccountRientrato {
  std::string device;
  std::string name;
  std::uint64_t quando_ms = 0;
  bool operator==(const AccountRientrato&) const = default;
};
// The account revoked this device and it emptied itself.
struct Staccato {
  std::uint64_t quando_ms = 0;
  bool operator==(const Staccato&) const = default;
};
struct Connected {
  std::uint64_t one_time_prekeys = 0;
  bool operator==(const Connected&) const = default;
};
struct OutboxFlushed {
  std::uint64_t sent = 0;
  bool operator==(const OutboxFlushed&) const = default;
};
// Something went wrong that the interface should show; with the sender and the attempt when
// they are known.
struct Errore {
  ErroreDellEvento errore;
  std::optional<std::string> chi{};
  std::optional<std::uint32_t> tentativo{};
  bool operator==(const Errore&) const = default;
};
struct MessageAccepted {
  std::string client_id;
  bool operator==(const MessageAccepted&) const = default;
};
// An outgoing message row was written or taken up again.
struct MessageQueued {
  std::string peer;
  std::int64_t message_id = 0;
  bool operator==(const MessageQueued&) const = default;
};
struct MessageRejected {
  std::string client_id;
  std::string detail;
  std::optional<std::string> codice;
  bool operator==(const MessageRejected&) const = default;
};
struct InvitoUsato {
  std::string digest;
  std::uint32_t usi = 0;
  bool mostrato = false;
  bool operator==(const InvitoUsato&) const = default;
};
struct RientroInAttesa {
  std::uint64_t fino_ms = 0;
  bool operator==(const RientroInAttesa&) const = default;
};
// A severance or a clear changed what the call register shows.
struct RegistroChiamateCambiato {
  bool operator==(const RegistroChiamateCambiato&) const = default;
};
// A contact's account key was replaced.
struct SafetyNumberChanged {
  std::string peer;
  std::string username;
  bool operator==(const SafetyNumberChanged&) const = default;
};
// Our tenant realm's policy was seen for the first time; its key is pinned from now on.
struct PolicyFirstSighting {
  std::string realm;
  bool operator==(const PolicyFirstSighting&) const = default;
};
// A copy of an envelope already handled was confirmed without a notice.
struct CopiaGiaArrivata {
  bool operator==(const CopiaGiaArrivata&) const = default;
};
struct MessaggioNonAperto {
  std::string peer;
  bool operator==(const MessaggioNonAperto&) const = default;
};
struct NonApertoGiaDetto {
  bool operator==(const NonApertoGiaDetto&) const = default;
};
// A new session with someone else was accepted and its sender recorded as a contact.
// A group this device entered, or whose re-entry was confirmed.
struct GroupJoined {
  std::string group_id;
  std::uint64_t members = 0;
  bool operator==(const GroupJoined&) const = default;
};
// A message of ours stored in a group, before it goes out.
struct GroupMessageQueued {
  std::string group_id;
  std::int64_t message_id = 0;
  bool operator==(const GroupMessageQueued&) const = default;
};
// Someone could not be added: every device of theirs is too old for the group's rules.
struct GroupDeveAggiornare {
  std::string group_id;
  std::string name;
  std::string who;
  bool operator==(const GroupDeveAggiornare&) const = default;
};
// What members did in a group, as this device applied it. A group call opened, or a member
// joined or left it: `passo` is "apre", "entro" or "esco".
struct GroupCall {
  std::string group_id;
  std::string call_id;
  std::string from;
  std::string passo;
  bool video = false;
  bool vede_lo_schermo = false;
  bool dal_browser = false;
  bool operator==(const GroupCall&) const = default;
};
struct GroupRenamed {
  std::string group_id;
  std::string name;
  std::string by;
  bool operator==(const GroupRenamed&) const = default;
};
struct GroupReaction {
  std::string group_id;
  std::string message_uid;
  std::string who;
  std::string emoji;
  bool operator==(const GroupReaction&) const = default;
};
struct GroupVote {
  std::string group_id;
  std::string message_uid;
  std::string who;
  bool operator==(const GroupVote&) const = default;
};
struct GroupMessageDeleted {
  std::string group_id;
  std::string message_uid;
  std::optional<std::int64_t> row_id{};
  bool operator==(const GroupMessageDeleted&) const = default;
};
struct GroupChanged {
  std::string group_id;
  std::uint64_t members = 0;
  std::uint64_t epoch = 0;
  bool operator==(const GroupChanged&) const = default;
};
// This device is behind the epoch of a group's messages.
struct GroupIndietro {
  std::string group_id;
  std::string name;
  bool operator==(const GroupIndietro&) const = default;
};
// Re-entries of members and the group's link, as this device handles them.
struct GroupRientroChiesto {
  std::string group_id;
  std::string who;
  std::string device;
  bool seconda_volta = false;
  bool operator==(const GroupRientroChiesto&) const = default;
};
struct GroupRientroRifiutato {
  std::string group_id;
  std::string name;
  std::string who;
  bool operator==(const GroupRientroRifiutato&) const = default;
};
struct GroupLinkRitirato {
  std::string group_id;
  std::string name;
  bool operator==(const GroupLinkRitirato&) const = default;
};
struct GroupJoinAccepted {
  std::string group_id;
  std::string name;
  std::string who;
  std::string indirizzo;
  bool operator==(const GroupJoinAccepted&) const = default;
};
// Received group content, and what it changed.
struct GroupIngresso {
  std::string group_id;
  std::string who;
  std::vector<std::string> entrati;
  bool operator==(const GroupIngresso&) const = default;
};
struct GroupSfrattato {
  std::string group_id;
  std::string who;
  bool uscito_altrove = false;
  bool operator==(const GroupSfrattato&) const = default;
};
struct GroupTyping {
  std::string group_id;
  std::string who;
  bool active = false;
  bool operator==(const GroupTyping&) const = default;
};
struct GroupLeft {
  std::string group_id;
  std::string who;
  bool uscito_altrove = false;
  bool operator==(const GroupLeft&) const = default;
};
struct GroupMessage {
  std::string group_id;
  std::string sender;
  std::string body;
  bool operator==(const GroupMessage&) const = default;
};
struct GroupRemovalSenzaTitolo {
  std::string group_id;
  std::string who;
  std::vector<std::string> removed;
  bool operator==(const GroupRemovalSenzaTitolo&) const = default;
};
// A member's leaf put back under a new one: `chi` did it, `di` is the member it was.
struct GroupSostituzione {
  std::string group_id;
  std::string chi;
  std::string di;
  bool confermata = false;
  bool su_richiesta = false;
  bool seconda_volta = false;
  bool operator==(const GroupSostituzione&) const = default;
};
struct GroupAmministratoriRiscritti {
  std::string group_id;
  std::string who;
  std::vector<std::string> prima;
  std::vector<std::string> dopo;
  bool regola_tolta = false;
  bool operator==(const GroupAmministratoriRiscritti&) const = default;
};
struct GroupIngressoSenzaTitolo {
  std::string group_id;
  std::string who;
  std::vector<std::string> entrati;
  bool operator==(const GroupIngressoSenzaTitolo&) const = default;
};
struct GroupNienteSchermate {
  std::string group_id;
  std::string who;
  bool attivo = false;
  bool rifiutato = false;
  bool operator==(const GroupNienteSchermate&) const = default;
};
struct ContactAdded {
  std::string peer;
  std::string name;
  bool name_verified = false;
  std::string safety_number;
  bool operator==(const ContactAdded&) const = default;
};
// The number of a peer's active devices changed.
struct DispositiviCambiati {
  std::string peer;
  std::uint32_t prima = 0;
  std::uint32_t adesso = 0;
  bool operator==(const DispositiviCambiati&) const = default;
};
struct KtFailure {
  std::string detail;
  bool operator==(const KtFailure&) const = default;
};
struct MioNomeArrivato {
  bool operator==(const MioNomeArrivato&) const = default;
};
struct ProfiloAggiornato {
  std::string peer;
  bool operator==(const ProfiloAggiornato&) const = default;
};
struct MiaFotoCambiata {
  bool operator==(const MiaFotoCambiata&) const = default;
};
// A row taken off the screen: its id, and its uid where the row is listed as hidden.
struct RigaTolta {
  std::int64_t id = 0;
  std::string uid;
  bool operator==(const RigaTolta&) const = default;
};
// Another of our devices changed a conversation; `peer` is the group's id for a group.
struct ConversationStateChanged {
  std::string peer;
  std::vector<RigaTolta> hidden_messages;
  std::vector<RigaTolta> hidden_group_messages;
  std::vector<std::int64_t> erased_messages;
  std::vector<std::int64_t> erased_group_messages;
  bool operator==(const ConversationStateChanged&) const = default;
};
struct ReactionChanged {
  std::string peer;
  std::string message_uid;
  std::string who;
  std::string emoji;
  bool operator==(const ReactionChanged&) const = default;
};
struct MessageEdited {
  std::string peer;
  std::string message_uid;
  std::string body;
  bool operator==(const MessageEdited&) const = default;
};
struct MessageDeleted {
  std::string peer;
  std::string message_uid;
  std::optional<std::int64_t> row_id;
  bool operator==(const MessageDeleted&) const = default;
};
// A message that another of our devices sent or received was written here.
struct MessageSynced {
  std::string peer;
  std::string body;
  std::uint64_t at_ms = 0;
  bool operator==(const MessageSynced&) const = default;
};
struct TimerChanged {
  std::string peer;
  std::uint32_t seconds = 0;
  bool by_me = false;
  bool operator==(const TimerChanged&) const = default;
};
struct NienteSchermate {
  std::string peer;
  bool attivo = false;
  bool mio = false;
  bool suo = false;
  bool operator==(const NienteSchermate&) const = default;
};
struct SchermataFatta {
  std::string peer;
  bool da_me = false;
  bool operator==(const SchermataFatta&) const = default;
};
struct SfondoCondiviso {
  std::string peer;
  bool da_me = false;
  bool operator==(const SfondoCondiviso&) const = default;
};
struct MessageReceived {
  std::string peer;
  std::string peer_name;
  std::string body;
  std::uint64_t at_ms = 0;
  bool mi_nomina = false;
  std::string uid;
  bool via_diretta = false;
  bool operator==(const MessageReceived&) const = default;
};
struct MessagesRead {
  std::string peer;
  std::vector<std::string> message_uids;
  bool operator==(const MessagesRead&) const = default;
};
struct Typing {
  std::string peer;
  bool active = false;
  bool operator==(const Typing&) const = default;
};
struct Pausa {
  std::string peer;
  std::optional<std::uint64_t> fino_ms;
  bool mia = false;
  bool sua = false;
  bool operator==(const Pausa&) const = default;
};
// The peer could not open what we sent: how many of our rows that touched.
struct ConsegnaNonAperta {
  std::string peer;
  std::uint64_t quante = 0;
  bool operator==(const ConsegnaNonAperta&) const = default;
};
// Calls: a signal for the call engine, one answered on another of our devices, one for the
// mesh of a group call, and a call that was not let through.
struct CallSignal {
  std::string peer;
  std::string call_id;
  protocol::SegnaleChiamata passo = protocol::SegnaleChiamata::Proposta;
  std::string dati;
  std::string device;
  bool operator==(const CallSignal&) const = default;
};
struct ChiamataAltrove {
  std::string peer;
  std::string call_id;
  protocol::SegnaleChiamata passo = protocol::SegnaleChiamata::Proposta;
  std::string dati;
  std::string device;
  bool operator==(const ChiamataAltrove&) const = default;
};
struct GroupCallSignal {
  std::string group_id;
  std::string call_id;
  std::string from;
  protocol::SegnaleChiamata passo = protocol::SegnaleChiamata::Proposta;
  std::string dati;
  std::string device;
  bool operator==(const GroupCallSignal&) const = default;
};
struct ChiamataScartata {
  bool operator==(const ChiamataScartata&) const = default;
};
// A view of the log that cannot be ours; `detail` is the stored alarm's text.
struct KtSplitView {
  std::string detail;
  bool operator==(const KtSplitView&) const = default;
};
struct CronologiaRicevuta {
  std::uint64_t messaggi = 0;
  std::uint64_t contatti = 0;
  bool operator==(const CronologiaRicevuta&) const = default;
};
// An approach made face to face ended: `finito` false when it was given up.
struct AvvicinaEsito {
  std::string indirizzo;
  std::optional<std::string> nome;
  bool finito = false;
  bool operator==(const AvvicinaEsito&) const = default;
};
// A view-once message's views changed: `peer` for a one-to-one message, `group_id` for a group's.
struct VistaLimitata {
  std::optional<std::string> peer;
  std::optional<std::string> group_id;
  std::int64_t message_id = 0;
  std::uint8_t rimaste = 0;
  bool aperta = false;
  bool operator==(const VistaLimitata&) const = default;
};
}  // namespace eventi

using ClientEvent = std::variant<eventi::Disconnected, eventi::Connected, eventi::OutboxFlushed, eventi::Errore,
                                 eventi::MessageAccepted, eventi::MessageRejected, eventi::InvitoUsato,
                                 eventi::RientroInAttesa, eventi::KtNoAuditor, eventi::KtFirstSighting,
                                 eventi::ChiaveAccountRuotata, eventi::CambioChiaveNonAutorizzato,
                                 eventi::DispositivoNuovo, eventi::AccountRientrato, eventi::Staccato,
                                 eventi::RegistroChiamateCambiato, eventi::SafetyNumberChanged,
                                 eventi::PolicyFirstSighting, eventi::ContactAdded, eventi::DispositiviCambiati,
                                 eventi::CopiaGiaArrivata, eventi::MessaggioNonAperto, eventi::NonApertoGiaDetto,
                                 eventi::KtFailure, eventi::MioNomeArrivato, eventi::ProfiloAggiornato,
                                 eventi::MiaFotoCambiata, eventi::MessageQueued,
                                 eventi::ConversationStateChanged, eventi::ReactionChanged, eventi::MessageEdited,
                                 eventi::MessageDeleted, eventi::MessageSynced, eventi::TimerChanged,
                                 eventi::NienteSchermate, eventi::SchermataFatta, eventi::SfondoCondiviso,
                                 eventi::MessageReceived, eventi::MessagesRead, eventi::Typing, eventi::Pausa,
                                 eventi::ConsegnaNonAperta, eventi::CallSignal, eventi::ChiamataAltrove,
                                 eventi::GroupCallSignal, eventi::ChiamataScartata, eventi::KtSplitView,
                                 eventi::CronologiaRicevuta, eventi::AvvicinaEsito,
                                 eventi::VistaLimitata, eventi::GroupJoined, eventi::GroupIndietro,
                                 eventi::GroupMessageQueued, eventi::GroupDeveAggiornare,
                                 eventi::GroupCall, eventi::GroupRenamed, eventi::GroupReaction, eventi::GroupVote,
                                 eventi::GroupMessageDeleted, eventi::GroupIngresso, eventi::GroupSfrattato,
                                 eventi::GroupTyping, eventi::GroupLeft, eventi::GroupMessage, eventi::GroupChanged,
                                 eventi::GroupRientroChiesto, eventi::GroupRientroRifiutato,
                                 eventi::GroupLinkRitirato, eventi::GroupJoinAccepted,
                                 eventi::GroupNienteSchermate, eventi::GroupRemovalSenzaTitolo,
                                 eventi::GroupAmministratoriRiscritti, eventi::GroupIngressoSenzaTitolo,
                                 eventi::GroupSostituzione>;

ClientEvent disconnected_event(const ClientError& e);
// A `disconnected` whose reason is only a text, with no code.
ClientEvent disconnected_event(std::string reason);
ClientEvent error_event(const ClientError& e);

// Pushing never waits for the reader; when the reader falls behind the oldest events go.
class EventRing {
 public:
  static constexpr std::size_t kCapienza = 1000;

  void push(ClientEvent event);
  // Every queued event, oldest first; the ring is then empty.
  std::vector<ClientEvent> drain();

 private:
  esecuzione::Custodito<std::deque<ClientEvent>> eventi_;
};

}  // namespace qv::client
