#pragma once
// The key directory as the rest of the engine meets it: our own identity and account key, peer
// identities and their account chains as the log tells them, device lists (ours kept in memory,
// peers' checked and stored), the resolution of a peer's keys before anything is encrypted for
// it, the account behind an invite, the in-flight guards on sessions and deliveries, the clock
// offset, the access key, prekeys and skipped message keys. The other headers of the area sit
// beside its sources.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/esecuzione/custodito.hpp"
#include "qv/client/chiavi_kem.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/esecuzione/notifica.hpp"
#include "qv/esecuzione/orologio.hpp"
#include "qv/esecuzione/turno.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/fiducia/catena.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/fiducia/kt_risposte.hpp"
#include "qv/protocol/messaggi/contact.hpp"
#include "qv/protocol/nomi_e_link/invite.hpp"
#include "qv/protocol/uno_a_uno/envelope.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"
#include "qv/protocol/uno_a_uno/sealed.hpp"
#include "qv/protocol/uno_a_uno/session.hpp"
#include "qv/store/account/account.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/account/scarto.hpp"
#include "qv/store/base/store.hpp"
#include "qv/trasporto/trasparenza/bundle.hpp"

namespace qv::client {

// Meta "nome_da_chiedere_ai_fratelli_v1" marks the request for our name to our own other devices
// as pending: it goes once a send succeeds, and each run tries again until then. A restore from
// an archive sets it too.
inline constexpr std::string_view kNomeDaChiedereAiFratelli = "nome_da_chiedere_ai_fratelli_v1";

struct Engine;

// The in-flight guards: marks of work under way that other tasks wait for, the deliveries being
// opened per sending device, with the store marker each leaves while it runs, and the ratchet
// sessions in use.
//
// Lock order: each map has its own mutex, never held together with another or with the store
// mutex; the waiters are woken after every lock is released.
struct GuardieInVolo {
  // (sender's address text, device) to the deliveries from it being opened now.
  esecuzione::Custodito<std::map<std::pair<std::string, Uuid>, std::uint32_t>> deliveries_in_progress;
  esecuzione::Notifica deliveries_changed;
  // A session being replaced, to the sends waiting for it: each waiter is registered under the
  // same lock as its check and has a signal of its own, so that no release between the two is lost.
  esecuzione::Custodito<std::map<std::pair<protocol::IdentityAddress, Uuid>, std::vector<std::shared_ptr<esecuzione::Notifica>>>>
      sessions_in_use;
  // Called, when set, after a waiter registered and before it waits: the gap a test releases in.
  std::function<void()> before_session_wait;
};

// The last checked list of our own account kept in memory by the list fetch, and when.
struct CopiaDelNostroElenco {
  std::optional<protocol::SignedDeviceList> list;
  esecuzione::Istante stored_at{};
  // The account key the list was verified with: while it stands, the copy needs no new check.
  Key32 verified_with{};
};

// What the area keeps of one engine in memory: the peers whose access key the service refused,
// the copy of our own device list, our identity as unsealed, whether a prekey renewal runs, the
// upkeep turn and the in-flight guards. Only the area's own sources reach it whole, through
// `stato_di`, which their private header defines.
class Chiavi {
 public:
  Chiavi();
  ~Chiavi();
  Chiavi(const Chiavi&) = delete;
  Chiavi& operator=(const Chiavi&) = delete;

  // The deliveries being opened and the sessions being replaced, which sends wait for.
  GuardieInVolo& guardie();
  // The upkeep passes after the backlog take it one at a time.
  esecuzione::Turno& turno_della_cura();
  // Our own list as the list fetch last kept it; taken under the store mutex too.
  CopiaDelNostroElenco own_list_copy();

 private:
  struct Stato;
  friend Stato& stato_di(Chiavi& chiavi);
  std::unique_ptr<Stato> stato_;
};

// Whose work a signing in the account's name is: the re-entry's own, which the guard against
// signing during a re-entry lets through, or any other.
enum class Ambito : std::uint8_t { Altro, Rientro };

// This device's own identity, unsealed once per client and kept in memory that is wiped when it
// goes; loaded again whenever its sealed form in the store no longer reads the same. Without an
// identity, "non_registrato", and the held one is let go.
[[nodiscard]] std::expected<std::shared_ptr<const store::Identity>, ClientError> own_identity(Engine& engine);

// Our account key around this device.

// What the store tells of our account's public identity; never fails, a failed read is none.
std::optional<protocol::IdentityPublic> resolve_own_account_key(Engine& engine, const store::Identity& own_identity);

// From the store when it tells, else from our signed list, and then recorded for next time.
[[nodiscard]] boost::asio::awaitable<std::expected<protocol::IdentityPublic, ClientError>> own_account_identity(
    Engine& engine, store::Identity own_identity);

struct DeviceSigner {
  store::Identity identity;
  protocol::IdentityKeyPair account;
  Uuid device;
};

// None on a device that does not hold the account's private key.
[[nodiscard]] std::expected<std::optional<DeviceSigner>, ClientError> load_device_signer(Engine& engine);

// True when the number matches, white space aside, and the contact is now verified; a wrong
// number changes nothing.
[[nodiscard]] std::expected<bool, ClientError> confirm_safety_number(Engine& engine, const protocol::IdentityAddress& own_address,
                                                       const protocol::IdentityPublic& own_account_key,
                                                       std::string_view contact_address, std::string_view number);

// Grouped by five; none when our identity, our account key or the contact is missing.
std::optional<std::string> contact_safety_number(Engine& engine, const protocol::IdentityAddress& address);
// The same for a contact's address and key as a write has just stored them, which are not read back.
std::optional<std::string> safety_number_with(Engine& engine, const protocol::IdentityAddress& address,
                                              const protocol::IdentityPublic& identity);
// Starts a new contact's half of the number on threads of the area's own and returns: the
// number asked for later gets it, or waits for it if it is under way.
void work_out_safety_number_half_ahead(protocol::IdentityAddress address, protocol::IdentityPublic identity);
// The same for our own half, against our account key as `contact_safety_number` takes it: the
// session's start begins it, or a program's first new contact would work it out while it is told.
void work_out_own_safety_number_half_ahead(Engine& engine);

// A peer's account key chain as the client checks it.

// An account's history as the log tells it.
struct StoriaAccount {
  // The log entries' keys, in log order.
  std::vector<Key32> log_keys;
  // The chain's acts as served, in order.
  std::vector<protocol::AttoCatena> atti;
};

// The chain accepted over a history: keys in the order the chain brought them, act hashes by
// number, the current key and, once an act exists, the whole identity.
using CatenaVerificata = protocol::StatoCatena;
using store::TestaCatena;
using protocol::TestaNelMessaggio;

// Rejections are plain texts: the caller picks the error or event that carries them.
using Rifiuto = std::string;

// None while the chain has no act.
std::optional<TestaCatena> chain_head(const CatenaVerificata& chain);

// now_ms: the time against which an act may not be dated ahead.
[[nodiscard]] std::expected<CatenaVerificata, Rifiuto> check_served_chain(const protocol::IdentityAddress& address,
                                                            const std::optional<TestaCatena>& known_head,
                                                            const StoriaAccount& history, std::uint64_t now_ms);

enum class PosizioneDellaChiave { Current, Earlier, DeviceKey };

[[nodiscard]] std::expected<PosizioneDellaChiave, Rifiuto> locate_known_key(const protocol::IdentityAddress& address,
                                                              const Key32& known_key,
                                                              const protocol::SignedDeviceList* device_list,
                                                              const CatenaVerificata& chain);

// A chain of its arming act alone is never announced; an announcement stops 30 days after
// the last act.
std::optional<TestaNelMessaggio> own_chain_head_for_messages(std::span<const protocol::AttoCatena> acts,
                                                             std::uint64_t now_ms);

enum class ConfrontoDellaTesta { Matches, Shorter, Differs };
struct TestaConfrontata {
  ConfrontoDellaTesta esito;
  CatenaVerificata chain;
};

[[nodiscard]] std::expected<TestaConfrontata, Rifiuto> check_chain_against_message_head(
    const protocol::IdentityAddress& address, const std::optional<TestaCatena>& stored_head,
    const TestaNelMessaggio& announced, const StoriaAccount& history, std::uint64_t now_ms);

// The last time each key passed; one per engine, never stored.
using CancelloDellaCatena = std::map<Bytes, std::uint64_t>;

// True when the key may be looked at now; the pass is recorded.
bool chain_check_gate(CancelloDellaCatena& gate, ByteView key, std::uint64_t now_ms);

struct MemoriaDellaCatena {
  std::optional<store::TestaCatenaSalvata> head;
  // A stored list that does not read counts as none.
  std::optional<protocol::SignedDeviceList> device_list;
};

[[nodiscard]] std::expected<MemoriaDellaCatena, ClientError> load_peer_chain_memory(Engine& engine,
                                                                     const protocol::IdentityAddress& address);
// A chain without acts writes nothing; a stored head is never moved backwards.
[[nodiscard]] std::expected<void, ClientError> record_peer_chain_head(Engine& engine, const protocol::IdentityAddress& address,
                                                        const CatenaVerificata& chain);

// The stored head as the chain checks take it.
std::optional<TestaCatena> head_of(const MemoriaDellaCatena& memory);

// A contact's new account key against the stored one, along the contact's chain.

using StoriaLetta = std::expected<StoriaAccount, ClientError>;

// The time the chain checks trust: the local clock brought to the service's.
std::uint64_t chain_now_ms(Engine& engine);

[[nodiscard]] boost::asio::awaitable<StoriaLetta> log_history_for_account(Engine& engine,
                                                                          protocol::IdentityAddress address);

[[nodiscard]] std::expected<void, ClientError> accept_contact_chain(Engine& engine, const protocol::IdentityAddress& address,
                                                      const std::optional<protocol::Contact>& contact,
                                                      const CatenaVerificata& chain);

// Each reason of each peer writes its row and event once per process run.
void record_unauthorized_key_change(Engine& engine, const protocol::Contact& contact, const Rifiuto& reason);

// A re-entered contact's new key is taken when the log's chain leads to it from the stored one.
// The key directory's side of a contact's new account key.
class ConfermaChiaveAccount {
 public:
  virtual ~ConfermaChiaveAccount() = default;
  // Whether the contact's account chain in the transparency log leads from the old key to the
  // new one; a refusal is recorded as the key directory records an unauthorised change.
  [[nodiscard]] virtual boost::asio::awaitable<std::expected<bool, ClientError>> conferma(
      Engine& engine, protocol::IdentityAddress address, protocol::IdentityPublic vecchia,
      protocol::IdentityPublic nuova) = 0;
};

std::shared_ptr<ConfermaChiaveAccount> key_directory_confirmation();

// Our own account chain: a rotation on another device is taken once the log's chain shows it.

// Never fails: every failure is logged and gives none, so that the caller keeps its key.
[[nodiscard]] boost::asio::awaitable<std::optional<Key32>> own_account_key_from_chain(
    Engine& engine, protocol::IdentityAddress own_address, Key32 held_key);
void store_own_chain_acts(Engine& engine, const std::vector<protocol::AttoCatena>& acts);

// Whether an identity that reaches us for an account is the account's current key.

[[nodiscard]] std::expected<std::optional<protocol::IdentityPublic>, ClientError> recorded_identity(
    Engine& engine, const protocol::IdentityAddress& address);

// The account key that the log's chain for the address ends at; none when the history is not
// had or does not hold.
[[nodiscard]] boost::asio::awaitable<std::optional<Key32>> verified_account_key(Engine& engine,
                                                                              protocol::IdentityAddress address);

// A list signed by one of its own devices needs no request; else the log's chain for its address.
[[nodiscard]] boost::asio::awaitable<std::optional<protocol::IdentityPublic>> account_key_of_list(
    Engine& engine, protocol::SignedDeviceList list);

struct IdentitaProvata {
  protocol::SignedDeviceList device_list;
  protocol::IdentityPublic identity;
};

// Without the log nothing but a recorded identity vouches: a list the claimed key signs itself
// proves nothing about whose key it is.
[[nodiscard]] boost::asio::awaitable<std::expected<IdentitaProvata, ClientError>> check_peer_chain(
    Engine& engine, protocol::IdentityAddress address, protocol::IdentityPublic claimed,
    std::optional<protocol::SignedDeviceList> last_seen);

// A label's history from the transparency log and the checkpoint, which only moves forward.

using trasporto::CheckpointKt;
using VociDelRegistro = std::vector<std::pair<std::uint64_t, protocol::LogEntry>>;

struct StoriaVerificata {
  VociDelRegistro entries;
  std::vector<protocol::AttoCatena> atti;
};

using StoriaServita = std::expected<protocol::KtHistoryResponse, ClientError>;

// 0 without auditors; else the setting clamped to 1..V, or more than half of them.
std::uint64_t auditor_quorum(const Engine& engine);

[[nodiscard]] std::expected<Digest32, ClientError> parse_kt_root_hex(std::string_view text);

[[nodiscard]] boost::asio::awaitable<std::expected<StoriaVerificata, ClientError>> verify_history_with_proofs(
    Engine& engine, StoriaServita fetched, protocol::KtLabel expected);
[[nodiscard]] boost::asio::awaitable<std::expected<VociDelRegistro, ClientError>> verify_peer_kt_history(
    Engine& engine, StoriaServita fetched, protocol::KtLabel expected);

[[nodiscard]] std::expected<std::optional<CheckpointKt>, ClientError> stored_checkpoint(store::Store& store);

// A peer's key bundles by username, checked against the stored checkpoint, which the served
// tree then advances. Without auditors `kt_no_auditor` is queued, and `kt_first_sighting`
// when no checkpoint anchored the tree; neither stops the fetch.
[[nodiscard]] boost::asio::awaitable<std::expected<trasporto::VerifiedKeyBundles, ClientError>>
fetch_checked_key_bundles(Engine& engine, std::string username, std::optional<protocol::SignedDeviceList> last_seen);

// Our own account's signed device list.

// The next fetch of our own list goes to the service.
void forget_device_list_cache(Engine& engine);

// A list's stored text read back; a text that does not read counts as none.
std::optional<protocol::SignedDeviceList> device_list_from_text(const std::optional<std::string>& text);
// A stored list that does not read counts as none.
[[nodiscard]] store::Result<std::optional<protocol::SignedDeviceList>> stored_device_list(store::Store& store,
                                                                            const protocol::IdentityAddress& address);

// Our own list as the cache keeps it: checked again only when the account key moved since it
// was verified.
[[nodiscard]] std::expected<protocol::SignedDeviceList, ClientError> own_copy_checked(Engine& engine,
                                                                                    const CopiaDelNostroElenco& copy,
                                                                                    const Key32& identity_key);

// The served list after its signature and address checks, or the stored copy when the service
// served an older one.
[[nodiscard]] std::expected<protocol::SignedDeviceList, ClientError> check_device_list(Engine& engine,
                                                                        const protocol::IdentityAddress& expected,
                                                                        const Key32& account_key,
                                                                        const protocol::SignedDeviceList& served);

// The caller has verified the list; an older one than the stored copy is dropped quietly.
[[nodiscard]] std::expected<void, ClientError> store_device_list(Engine& engine, const protocol::IdentityAddress& own_address,
                                                   const Uuid& own_device, const protocol::SignedDeviceList& list);

// None empties the set of peers whose access key the service refused.
void mark_access_key_refused(Engine& engine, const protocol::IdentityAddress* address);

// Our account key, or our identity's own key when none usable is stored.
Key32 load_account_key(Engine& engine, const Key32& identity_key);

// Device lists as the service serves them now. Ours, kept in memory for a minute. A peer's:
// checked against the contact's key and the list seen before, stored, and turned into the ids
// of the devices a message must reach; a slow or failing service never stops a send, the list
// seen before stands in.

// Our own signed list, checked under our account key or the key our chain moved it to.
[[nodiscard]] boost::asio::awaitable<std::expected<protocol::SignedDeviceList, ClientError>> refresh_device_list(
    Engine& engine, std::string username, store::Identity identity);

// The ids of the peer's active devices, in list order. time_limit bounds the wait for the
// service only when a list was seen before.
[[nodiscard]] boost::asio::awaitable<std::expected<std::vector<Uuid>, ClientError>> peer_device_list(
    Engine& engine, protocol::Contact peer, std::optional<std::chrono::milliseconds> time_limit);

// The ids with the list they come from: the accepted one, or the one seen before when the service
// failed; none when there is none.
struct ElencoDelPari {
  std::vector<Uuid> ids;
  std::optional<protocol::SignedDeviceList> list;
};

// Whether the contact given is the stored one, read by the caller in the same operation.
enum class ContattoDato : std::uint8_t { DaRileggere, GiaLetto };

// `peer_device_list` for a caller that goes on with the list, so that it reads it no second time.
[[nodiscard]] boost::asio::awaitable<std::expected<ElencoDelPari, ClientError>> peer_device_list_with_list(
    Engine& engine, protocol::Contact peer, std::optional<std::chrono::milliseconds> time_limit,
    ContattoDato given);

// Resolving a peer's keys before anything is encrypted for it: which devices the account has,
// with which keys, proven by the device list, the account chain, the log and our tenant's
// policy; a ratchet session is opened with each device that has none, and everything is
// committed in one transaction.

// The peer of a resolution: an address, or a username.
struct PeerRef {
  std::variant<protocol::IdentityAddress, std::string> value;

  static PeerRef address(protocol::IdentityAddress a) { return {std::move(a)}; }
  static PeerRef username(std::string name) { return {std::move(name)}; }
  const protocol::IdentityAddress* as_address() const { return std::get_if<protocol::IdentityAddress>(&value); }
  const std::string* as_username() const { return std::get_if<std::string>(&value); }
};

struct ResolvedPeer {
  protocol::IdentityAddress address;
  // Exactly the devices whose new session was stored: each first envelope to them carries it.
  std::map<Uuid, protocol::InitialMessage> initial_messages;
};

// known_account_key: the identity the caller expects for an address (ignored for a username).
// excluded_device: never gets a session (this device, when we resolve our own account).
// save_as_contact: only for a username; the peer is stored as a contact.
[[nodiscard]] boost::asio::awaitable<std::expected<ResolvedPeer, ClientError>> resolve_peer_keys(
    Engine& engine, PeerRef peer, protocol::IdentityPublic known_account_key, protocol::IdentityAddress own_address,
    store::Identity own_identity, std::optional<Uuid> excluded_device, bool save_as_contact);

// The given ids that have no session with the address, in the given order, repeats kept.
[[nodiscard]] std::expected<std::vector<Uuid>, ClientError> devices_without_session(Engine& engine,
                                                                     const protocol::IdentityAddress& address,
                                                                     std::span<const Uuid> device_ids);

// With the store mutex held; never fails.
std::string display_name_for_address(store::Store& store, const protocol::IdentityAddress& address);

// The account behind an invite, proven before it is written into the contacts: the invite is
// still good, the service admits its use, and the account the service and the log know under
// its name or address is the one the invite shows.

// A door of the account's owner: its key, and a fresh access key the caller chose.
struct PortaDellInvito {
  Key32 door_key{};
  Key32 access_key{};
};

// verification_mode 1 or 2 marks the new contact verified, unless its key has moved since the
// invite. The stored contact's address as text.
[[nodiscard]] boost::asio::awaitable<std::expected<std::string, ClientError>> lookup_account(
    std::uint64_t now_ms, Engine& engine, protocol::Invite invite, std::optional<PortaDellInvito> door,
    std::uint8_t verification_mode);

// The in-flight guards' work.

// How long a send waits for a session being replaced before it seals with the stored one.
inline constexpr std::chrono::seconds kAttesaDellAdozione{25};

struct GuardiaDellaConsegna {
  std::string address;
  Uuid device;
  // Of the marker this delivery wrote: 32 lower-case hex digits.
  std::string token;
  // Deleted by the delivery's own write, in its commit: the release leaves the store alone.
  bool marker_dropped = false;
};

struct GuardiaDellaSessione {
  protocol::IdentityAddress address;
  Uuid device;
};

// "busta-a-meta:" and the device id.
std::string delivery_marker_key(const Uuid& device);
// Never fails: a marker written by another delivery, a damaged one or a store failure stays.
void clear_envelope_in_progress(Engine& engine, const GuardiaDellaConsegna& guard);
// The store half of the release, in the caller's transaction when one is open.
void drop_delivery_marker(store::Store& store, const GuardiaDellaConsegna& guard);
void release_session_guard(Engine& engine, const GuardiaDellaSessione& guard);
// Waits while the session with (address, device) is being replaced, until the deadline at most;
// false when the deadline came first.
[[nodiscard]] boost::asio::awaitable<bool> wait_session_replacement(Engine& engine, protocol::IdentityAddress address,
                                                                    Uuid device, esecuzione::Istante deadline);

// Whether an envelope of a peer is half-way through its handling: held by the receiving path
// right now, or marked in the store while it was handled. A send retries while it is.

// The store marker of a delivery being opened, as the opening writes it.
struct SegnoDellaBusta {
  std::uint64_t at_ms = 0;
  // Of the delivery that wrote it: only that delivery removes it.
  std::string token;
  std::string address;

  bool operator==(const SegnoDellaBusta&) const = default;
};

// The id is the sending device's: a delivery from (address, device) is being opened in this engine.
bool envelope_in_progress(GuardieInVolo& guards, const protocol::IdentityAddress& address, const Uuid& id);
// Three lines: a decimal time, the token, and the address text, which holds whatever follows.
std::string half_envelope_marker_text(const SegnoDellaBusta& segno);
// Every failure gives false, so that a send stops retrying when nothing proves the envelope
// is in progress.
bool half_envelope_marker_fresh(Engine& engine, const protocol::IdentityAddress& address, const Uuid& id);

// Message keys kept for messages that never arrived are dropped once they are old: at every
// save of a session, and swept through every stored session each time the service confirms
// our authentication.

// Every save of a ratchet session goes through here. The stored copy is pruned; the caller's
// session keeps its keys.
[[nodiscard]] store::Result<void> put_session(store::Store& store, const protocol::IdentityAddress& peer, const Uuid& device,
                                const protocol::OneToOneSession& session, std::uint64_t now_ms, ChiaviKem kem);

// Failures are only logged: a session left unpruned is pruned at the next sweep.
void prune_session_skipped_keys(Engine& engine);

// How far this device's clock runs ahead of the service's.

// Positive when the local clock is ahead; 0 without a window.
std::int64_t offset_of(const std::optional<store::FinestraDelloScarto>& window);
// Never fails: an absent or unreadable window gives 0.
std::int64_t clock_offset(Engine& engine);
// Only while the engine's clock-sampling flag is set.
void take_clock_sample(Engine& engine, std::uint64_t server_ms, std::uint64_t local_ms);

// This account's access key on the service: its digest (and the key itself when anyone may
// send sealed) published under a growing epoch, and the upkeep that follows each backlog.

// The access key's upkeep: the due publication, or the one-time one when no other device of the
// account is about.
[[nodiscard]] boost::asio::awaitable<void> access_key_upkeep(Engine& engine);

// One publication, retried once with the service's counter after a 409; the outcome is kept
// in "access_da_pubblicare".
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> publish_access_key(
    Engine& engine, Ambito ambito = Ambito::Altro);

// Keeping this device reachable: a stock of one-time prekeys on the service, the signed prekey
// and the last-resort KEM prekey renewed once a week, and the secrets they replaced pruned.

// Fewer one-time prekeys than this call for a renewal.
inline constexpr std::uint64_t kPrechiaviMinime = 20;

// Starts a renewal when one is due and none runs; never fails the caller.
void prekey_upkeep(Engine& engine, bool force);

// Failures are only logged.
void prune_replaced_prekeys(Engine& engine);

// Keeping our own other devices in step with this one: after a restore, our display name is
// asked of them.
[[nodiscard]] boost::asio::awaitable<void> ask_siblings_for_name(Engine& engine);

}  // namespace qv::client
