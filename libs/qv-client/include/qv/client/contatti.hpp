#pragma once
// Contacts as the rest of the engine meets them: invites dictated aloud and the last code
// remembered, the invites and code this device handed out, the first-contact state and its
// doors, the per-chat discretion, severing and clearing, "passa dal server", the text body, the
// pending approaches and the contact book after a re-entry. The other headers of the area sit
// beside its sources.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/crypto/random.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/messaggi/contact.hpp"
#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/protocol/nomi_e_link/invite.hpp"
#include "qv/protocol/registri/discrezione.hpp"
#include "qv/protocol/servizio/frames.hpp"
#include "qv/protocol/servizio/richieste_api.hpp"
#include "qv/protocol/uno_a_uno/stato_primo_contatto.hpp"
#include "qv/store/account/passa_dal_server.hpp"
#include "qv/store/base/store.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "qv/trasporto/api/primo_contatto.hpp"

namespace qv::client {

struct Engine;

// Invites dictated aloud as nine digits.

inline constexpr std::uint64_t kVitaDettatoMs = 300'000;
inline constexpr std::uint32_t kTentativiDettato = 10;

enum class CodiceDigitato : std::uint8_t { Nessuno = 0, NoveCifre = 1, TreParole = 2 };

// Why typed digits open nothing; the numbers are the interface's.
enum class CifreNonAprono : std::uint8_t { NonSonoNove = 0, CifraNonTorna = 1, VersionePrecedente = 2, NessunaRiga = 3 };

bool damm_nine_digits_ok(std::string_view digits);
CodiceDigitato classify_dictated_code(std::string_view typed);

struct Accecato {
  SecretKey32 r;
  // r·P, sent to the service.
  Key32 punto{};
};
// None only when the digits are not nine valid ones.
std::optional<Accecato> blind_dictated_digits(std::string_view digits, RandomSource& random = system_random());
// Multiplies each row's `valutato` by r⁻¹ and writes it back as hex; a row whose element is
// not valid is left out.
std::vector<protocol::RigaDettata> unblind_dictated_rows(const SecretKey32& r,
                                                         std::vector<protocol::RigaDettata> rows);
std::variant<std::string, CifreNonAprono> open_dictated_rows(std::string_view typed,
                                                            std::span<const protocol::RigaDettata> rows);
// The error the user gets for each kind.
ClientError dictated_code_error(CifreNonAprono kind);

struct CifreInCorso {
  std::string cifre;
  std::uint64_t scade_ms = 0;
  bool operator==(const CifreInCorso&) const = default;
};

// The dictating side's first step: a new offer for an invite, its envelope sealed.
struct NuovoDettato {
  std::string id;
  std::string cifre;
  std::string busta;
  std::uint64_t scade_ms = 0;
};

// What the area keeps of one engine in memory: this device's live dictation offers, the last
// dictated code remembered and the severed conversations destroyed but not yet reported. Only
// the area's own sources reach it, through `stato_di`, which their private header defines.
class Contatti {
 public:
  Contatti();
  ~Contatti();
  Contatti(const Contatti&) = delete;
  Contatti& operator=(const Contatti&) = delete;

  // A new offer for the invite behind `digest`; it stays in the table from here on, and the
  // caller removes it when the service does not take the envelope.
  [[nodiscard]] std::expected<NuovoDettato, ClientError> new_dictation(std::string digest, std::string_view invite_text,
                                                                      std::uint64_t now_ms,
                                                                      RandomSource& random = system_random());
  std::optional<CifreInCorso> current_dictation(std::uint64_t now_ms, std::uint64_t least_left_ms);
  std::optional<std::uint32_t> dictation_attempts_left(std::uint64_t now_ms);
  void remove_dictation(std::string_view id);
  // What the dictating device answers to the service's request for an evaluation.
  protocol::ClientFrame::CodiceValutato answer_dictated_evaluation(const protocol::ServerFrame::ValutaCodice& frame,
                                                                   std::uint64_t now_ms);

  // The last dictated code whose invite opened but could not be accepted, for ten minutes.
  void remember_dictated_code(std::string_view code, std::string invite_text, std::uint64_t now_ms);
  std::optional<std::string> recall_dictated_code(std::string_view text, std::uint64_t now_ms);
  void forget_dictated_code();

  // Severed conversations destroyed at opening or at a session's start, reported by the next
  // expiry command.
  void count_destroyed_severed(std::uint64_t quanti);

  // "Passa dal server" as last written, which direct delivery follows with no read of the store.
  // Every write that may turn it on or off goes through `write_passa_dal_server`, inside the
  // caller's store step, so that the next message already follows it; a carrier that opens, and
  // an import that may have brought the setting, take the stored value with
  // `load_passa_dal_server`. On until read.
  [[nodiscard]] store::Result<void> write_passa_dal_server(store::Store& store, const store::PassaDalServer& setting);
  void load_passa_dal_server(store::Store& store);
  bool passa_dal_server() const;

 private:
  struct Stato;
  friend Stato& stato_di(Contatti& contatti);
  std::unique_ptr<Stato> stato_;
};

// What this device handed out to let people reach the account: the personal code last shown
// here and every invite given and not revoked. Callers hold the engine's store mutex around
// each read-modify-write.

struct CodiceMostrato {
  std::string digest;
  std::string chiave_hex;
  std::uint64_t emesso_ms = 0;
  std::uint64_t scade_ms = 0;
  bool usato = false;
  // Digests of replaced codes whose access invites the service still has to withdraw.
  std::vector<std::string> da_revocare;
  bool operator==(const CodiceMostrato&) const = default;
};

struct InvitoDato {
  std::string digest;
  std::optional<std::string> etichetta;
  std::uint64_t emesso_ms = 0;
  std::optional<std::uint64_t> scade_ms;
  std::optional<std::uint32_t> usi_massimi;
  protocol::primo_contatto::InvitoSpecie specie = protocol::primo_contatto::InvitoSpecie::Contatto;
  bool porta = false;
  bool operator==(const InvitoDato&) const = default;
};

[[nodiscard]] std::expected<std::optional<CodiceMostrato>, ClientError> load_codice_mostrato(store::Store& store);
[[nodiscard]] std::expected<void, ClientError> save_codice_mostrato(store::Store& store, const CodiceMostrato& codice);
// The service reports the invite behind `digest` used: it can no longer be dictated, whether or
// not it was the code shown here. Whether the code shown here was that one and is now marked
// used; a store that does not write is logged and answers false.
bool mark_invite_used(Engine& engine, std::string_view digest);
[[nodiscard]] std::expected<std::vector<InvitoDato>, ClientError> load_inviti_dati(store::Store& store);
// Only the newest 200 are kept.
[[nodiscard]] std::expected<void, ClientError> save_inviti_dati(store::Store& store, const std::vector<InvitoDato>& inviti);
[[nodiscard]] std::expected<void, ClientError> forget_invito_dato(store::Store& store, std::string_view digest);

// The account's first-contact state, one record always loaded, changed and saved whole by a
// caller that holds the engine's store mutex.

// An unreadable record is copied aside and logged, and the state starts from the empty record,
// so that receiving and every other writer go on; the next save replaces it.
[[nodiscard]] std::expected<protocol::primo_contatto::StatoPrimoContatto, ClientError> load_primo_contatto(store::Store& store);
[[nodiscard]] std::expected<void, ClientError> save_primo_contatto(store::Store& store,
                                                     const protocol::primo_contatto::StatoPrimoContatto& stato);
[[nodiscard]] std::expected<protocol::primo_contatto::StatoPrimoContatto, ClientError> load_primo_contatto_locked(Engine& engine);
// The stored record's text as an account archive carries it; none when there is none or it does
// not read. It writes nothing, so an export's read transaction may call it.
[[nodiscard]] std::expected<std::optional<std::string>, ClientError> primo_contatto_for_archive(store::Store& store);
// An imported copy's state is taken only when this account has given no permission and has no
// door; its reservoir is then owed for removal and its received keys become access keys.
[[nodiscard]] std::expected<void, ClientError> adopt_imported_primo_contatto(store::Store& store,
                                                                           std::optional<std::string_view> copia,
                                                                           std::uint64_t now_ms);
// Marks the group door for renewal, with the store already held, inside the caller's transaction.
[[nodiscard]] std::expected<void, ClientError> primo_contatto_after_sever(store::Store& store);
// A door the service took back is no longer owed: its last entry in "porte_da_ritirare" goes.
// Whether there was one.
bool settle_owed_door(protocol::primo_contatto::StatoPrimoContatto& stato, std::string_view digest);
// The current personal permission given to the recipient (an address text): not replaced, not a
// group's, the latest given; of two given at the same time the later in the list.
const protocol::primo_contatto::Dato* live_personal_permission(const protocol::primo_contatto::StatoPrimoContatto& stato,
                                                               std::string_view recipient);
// Once a link join is recorded: the peer's stored access key goes when it is one we made to
// knock at the peer's door.
[[nodiscard]] std::expected<void, ClientError> forget_door_access_keys(Engine& engine, const protocol::IdentityAddress& peer);
// The invite's account looked up, knocking with that key at its door when a door key is given;
// nothing is asked of the service when the key cannot be made and saved.
[[nodiscard]] boost::asio::awaitable<std::expected<std::string, ClientError>> lookup_account_through_door(
    std::uint64_t now_ms, Engine& engine, protocol::Invite invite, std::optional<Key32> door_key,
    std::uint8_t verification_mode);
// The receiving path stores an access key carried by a message only on a false answer.
bool primo_contatto_holds_access_key(store::Store& store);

// Signing a door request, and the doors still owed to the service: what the group layer and the
// session's upkeep need of our doors, below the facade that switches them.

// Our identity and this device, signing a door request at this device's own time.
[[nodiscard]] std::expected<trasporto::FirmatarioPrimoContatto, ClientError> door_signer(Engine& engine);

// A load, a change and a save of the first-contact state under one hold of the store mutex.
[[nodiscard]] std::expected<void, ClientError> change_primo_contatto(
    Engine& engine, const std::function<void(protocol::primo_contatto::StatoPrimoContatto&)>& change);

// The doors still owed to the service ("porte_da_ritirare") withdrawn in one request, their
// waiting requests kept; what fails stays owed for the next round. Never fails: it logs.
[[nodiscard]] boost::asio::awaitable<void> withdraw_owed_doors(Engine& engine);

// One round of the first-contact upkeep as the session runs it: the round, then, when it read
// the state, the doors it finds still owed.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> primo_contatto_session_round(Engine& engine);

// The per-chat discretion of this PC: hidden chats, found again only by one of their names
// typed exactly, and the code epoch that keeps a revealed chat from being hidden again with
// the same passphrase.

[[nodiscard]] std::expected<protocol::Discrezione, ClientError> chat_discrezione(Engine& engine, std::string_view peer);
// Level 0 to 2 previews less as it grows; 3 shows nothing. The tone counts only below 2.
struct PianoNotifica {
  std::uint8_t livello = 0;
  std::uint8_t tono_presente = 0;
  std::uint8_t tono = 0;
  bool operator==(const PianoNotifica&) const = default;
};
inline constexpr std::uint8_t kNessunaNotifica = 3;
// The notice for a message of the chat arriving at `at_ms`, by its discretion settings;
// offset_min is the local zone's offset.
[[nodiscard]] std::expected<PianoNotifica, ClientError> notification_plan(Engine& engine, std::string_view peer,
                                                                          std::uint8_t preview_mode, std::uint64_t at_ms,
                                                                          std::int32_t offset_min);
// When a stored entry did not read, the interface is told with an error event; the chats
// left without an entry already stay hidden and locked. The client calls it once, as it opens.
void tell_damaged_discretion(Engine& engine);
// With the store mutex held: the contacts that lists may show, each with its settings; refused
// requests and severed persons are left out.
[[nodiscard]] std::expected<std::vector<std::pair<protocol::Contact, protocol::Discrezione>>, ClientError> hidden_peer_set(
    store::Store& store);
// The same for one contact: its settings, or none when lists leave it out.
[[nodiscard]] std::expected<std::optional<protocol::Discrezione>, ClientError> listed_peer_settings(
    store::Store& store, const protocol::Contact& contact);
// How many of the contact's name changes fall within the seven days before `now_ms`, as the
// lists show them; one stamped later than now counts too.
inline constexpr std::uint64_t kCambiDiNomeRecentiMs = 604'800'000;
std::uint64_t recent_name_changes(const protocol::Contact& contact, std::uint64_t now_ms);
bool hidden_chat_matches(const protocol::Discrezione& settings, const protocol::Contact& contact,
                         std::string_view search);
[[nodiscard]] std::expected<std::uint64_t, ClientError> code_epoch_renew(Engine& engine);

// A change the interface asks for; an absent member stays, `anteprima` -1 removes the choice.
struct CambioDiscrezione {
  std::optional<bool> nascosta;
  std::optional<bool> chat_bloccata;
  std::optional<std::int32_t> anteprima;
};
enum class DiscrezioneScritta : std::uint8_t { scritta, chiusa, senza_chat };
struct NuovaDiscrezione {
  DiscrezioneScritta esito = DiscrezioneScritta::scritta;
  protocol::Discrezione settings;
};
// Opening a hidden or locked chat needs `sbloccata`; without it, or when the chat has no
// contact with a key any more, nothing is written. A chat that leaves the backups stamps them.
[[nodiscard]] std::expected<NuovaDiscrezione, ClientError> set_discrezione(Engine& engine, std::string_view peer,
                                                                           const CambioDiscrezione& cambio, bool sbloccata);

// Severing a contact (blocked, the conversation kept 30 days, then destroyed), lifting it,
// destroying it at once, and clearing a chat: decisions of the account, applied here in one
// store transaction and then sent to the account's other devices.

inline constexpr std::uint64_t kGiornoMs = 86'400'000;

class SeveredExpiry {
 public:
  virtual ~SeveredExpiry() = default;
  // How many were destroyed.
  [[nodiscard]] virtual std::expected<std::uint64_t, ClientError> scadi_recisi(Engine& engine) = 0;
};

// Destroys the severed conversations whose 30 days are over.
std::shared_ptr<SeveredExpiry> severed_expiry();
[[nodiscard]] std::expected<std::uint64_t, ClientError> scadi_recisi(Engine& engine);
// Also takes the count destroyed at opening and session starts, not yet reported.
[[nodiscard]] std::expected<std::uint64_t, ClientError> expire_severed_command(Engine& engine);

[[nodiscard]] std::expected<bool, ClientError> sever_contact(Engine& engine, std::string_view peer);
// A contact that is no request, not blocked and not severed; the caller holds the store lock.
[[nodiscard]] store::Result<bool> live_contact_in_store(store::Store& store, const protocol::IdentityAddress& peer);
[[nodiscard]] std::expected<store::RestoreOutcome, ClientError> restore_severed(Engine& engine, std::string_view peer);
[[nodiscard]] std::expected<bool, ClientError> destroy_severed_now(Engine& engine, std::string_view peer);
[[nodiscard]] std::expected<bool, ClientError> clear_chat(Engine& engine, std::string_view peer);
// False for a group this device does not keep.
[[nodiscard]] std::expected<bool, ClientError> clear_group_chat(Engine& engine, std::string_view group_id);

protocol::MessageBody::StatoConversazione conversation_sync_body(const protocol::Contact& contact,
                                                                 std::uint64_t deciso_at_ms);
// The contact's own state, sent on a device list fetched afresh. Never fails: what cannot be
// sent is queued, and what cannot be queued is logged. Blocking; never called from the
// client's runtime.
void sync_contact_state_to_own_devices(Engine& engine, const protocol::Contact& contact, std::uint64_t at_ms);

struct SeveredContact {
  std::string peer;
  std::string username;
  std::optional<std::string> nome_mostrato;
  // The name arrived longer than it is kept.
  bool nome_tagliato = false;
  std::optional<std::string> soprannome;
  std::string impronta;
  std::uint64_t dal_ms = 0;
  std::uint64_t scade_ms = 0;
  std::uint32_t giorni_rimasti = 0;
  bool operator==(const SeveredContact&) const = default;
};

[[nodiscard]] std::expected<std::vector<SeveredContact>, ClientError> contatti_recisi(Engine& engine);

// A person we severed behind an invite, a group link or dictated digits resolved lately.
struct RecisoDellInvito {
  std::string peer;
  // Absent once the conversation is destroyed, or without a contact record.
  std::optional<SeveredContact> contatto;
  // The invite the dictated digits gave, when the text was such digits.
  std::optional<std::string> invito_del_codice;
  bool operator==(const RecisoDellInvito&) const = default;
};
// None when the text is no invite, or its person is not severed.
[[nodiscard]] std::expected<std::optional<RecisoDellInvito>, ClientError> invite_severed_contact(Engine& engine,
                                                                                             std::string_view text);

// "Passa dal server" belongs to the account: each device keeps a copy with a generation (a
// time in ms), carries it in what it sends to our own address, takes a newer one reported by
// another of our devices, and announces its own changes.

inline constexpr std::uint64_t kLimiteGenerazioneMs = 31'622'400'000;

enum class EsitoDelFratello : std::uint8_t { Niente = 0, Presa = 1, FratelloIndietro = 2 };

[[nodiscard]] std::expected<std::optional<store::PassaDalServer>, ClientError> passa_dal_server_for_recipient(
    store::Store& store, const protocol::IdentityAddress& recipient, const protocol::IdentityAddress& own,
    std::uint64_t now_ms);
// `nudge`: the message was the content-free typing body.
[[nodiscard]] std::expected<EsitoDelFratello, ClientError> merge_passa_dal_server_from_sibling(
    Contatti& contatti, store::Store& store, const protocol::IdentityAddress& sender,
    const protocol::IdentityAddress& own, std::uint64_t generation, std::optional<bool> value, bool nudge,
    std::uint64_t now_ms);
// How many of our devices were told; 0 when nothing was pending.
[[nodiscard]] boost::asio::awaitable<std::expected<std::uint64_t, ClientError>> announce_passa_dal_server(
    Engine& engine);

// The body of a text sent to one person, with the mentions it may carry.
protocol::MessageBody text_body(std::string text, std::optional<std::string> reply_to,
                                std::span<const protocol::Menzione> mentions);

// Once a request is accepted, the peer hears from us with a body that shows nothing. A contact
// without a valid username is not nudged, and that is no error.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> nudge_peer_by_username(Engine& engine,
                                                                                              std::string_view peer);

// The work that meeting someone face to face left to do at the service, worked through by one
// background task: passes 600 seconds apart while entries remain; a task started while another
// runs for the same engine ends at once. It holds the engine only weakly across its pauses.
[[nodiscard]] boost::asio::awaitable<void> pending_approaches_task(std::weak_ptr<Engine> engine);

// A contact who re-entered their account comes back with a new account key, taken only once
// confirmed. Failures are logged; the pass goes on.
[[nodiscard]] boost::asio::awaitable<void> refresh_reentered_contacts(Engine& engine);

}  // namespace qv::client
