#pragma once
// Direct channels to nearby devices of the user's contacts: envelopes carried over a local
// stream while a carrier runs, each row still in the outbox until the peer's receipt says it
// was taken, and the proximity keys that protect the streams. What a peer's devices tell of
// direct files is kept, and each copy tells whether we take them.

#include <atomic>
#include <deque>
#include <mutex>
#include <expected>
#include <functional>
#include <cstdint>
#include <optional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <stop_token>
#include <thread>
#include <vector>

#include "qv/client/diretto/file_diretti.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/servizio/uscita.hpp"
#include "qv/protocol/uno_a_uno/envelope.hpp"
#include "qv/esecuzione/custodito.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/store/base/store.hpp"

namespace qv::protocol {
struct ChiaveDiVicinanza;
struct MessageBody;
}  // namespace qv::protocol

namespace qv::client {

struct Engine;
class ElenchiVerificati;
struct ConsegneDirette;
struct ConsegneDiretteVia {
  void operator()(ConsegneDirette* consegne) const;
};
std::unique_ptr<ConsegneDirette, ConsegneDiretteVia> new_direct_deliveries();

// One attachment served on its own thread; the thread is asked to stop and joined when the
// engine goes.
struct Servente {
  std::jthread filo;
  std::shared_ptr<std::atomic<bool>> finito;
};

// The direct-delivery lock guards this whole state.
struct StatoDiretto {
  // Direct delivery: the streams, the rows held back or sent on them, what the carrier told.
  std::unique_ptr<ConsegneDirette, ConsegneDiretteVia> consegne = new_direct_deliveries();
  // The attachments whose senders we asked to upload them, with when (wall clock, ms).
  std::map<std::string, std::uint64_t> richieste_di_caricamento;
  // Our direct-file offers waiting for their answers, by session.
  std::map<std::string, std::shared_ptr<OffertaInAttesa>> offerte;
  RegistroServiti serviti;
  // The attachments whose kept copy is going up in the background, one upload each.
  std::set<std::string, std::less<>> caricamenti_su_richiesta;
  // The direct fetches of this run, one per attachment, oldest first: those under way and the
  // last that ended.
  std::deque<ScaricamentoDiretto> scaricamenti;
  // Raised when the client closes: the fetches under way end at their next step.
  std::stop_source fermo_dei_file;
  // Last, so that the threads stop before the rest goes.
  std::vector<Servente> serventi;
};

// Beside the direct-delivery lock, under a mutex of its own taken with no other held: the
// digests of what came over direct streams, the uids of our messages a peer opened there, and
// which generation of our proximity key went to which device ("address#device"), and when.
struct VisteDirette {
  std::mutex m;
  std::deque<Digest32> coda;
  std::set<Digest32> insieme;
  std::deque<std::string> uid_consegnati;
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> chiavi_date;
  // When each account's device list (by address text) was last fetched and verified in this run.
  // Its own mutex, taken inside the store lock.
  esecuzione::Custodito<std::map<std::string, std::uint64_t>> elenchi_verificati;
};

bool direct_delivery_active(Engine& engine);
// With the direct-delivery lock held.
bool direct_delivery_allowed(Engine& engine, ConsegneDirette& consegne);

// Whether a peer device may take part; only `Ammesso` allows.
enum class VerdettoDiretto : std::uint8_t {
  NonContatto, Richiesta, NonReciproco, Escluso, Reciso, InPausa, Dispositivo, Elenco, Spento, Sbarrato, Sospeso,
  Reame, Ammesso
};
VerdettoDiretto direct_peer_verdict(Engine& engine, bool sbarrato, const protocol::IdentityAddress& peer,
                                    const Uuid& device);
// The peer's device list as stored when it was last verified, ours included.
std::optional<protocol::SignedDeviceList> verified_device_list_of(store::Store& store,
                                                                  const protocol::IdentityAddress& peer);
// This account's own device list as direct delivery stored it; none when no identity, no entry
// or no list is stored, or the list does not read. Not checked here: a caller checks it against
// the account key before it uses it.
std::optional<protocol::SignedDeviceList> own_device_list_stored(Engine& engine);
// The key directory fetched and verified the account's list now: the list is kept with the
// time, which the verdict measures its freshness by.
void note_verified_device_list(Engine& engine, const protocol::IdentityAddress& address,
                               const std::optional<protocol::SignedDeviceList>& list);
std::shared_ptr<ElenchiVerificati> verified_lists_for_direct_delivery();
// Fetches and verifies a contact's device list in the background; nothing for a stranger, or
// outside the client's runtime.
void refresh_peer_device_list(Engine& engine, const protocol::IdentityAddress& peer);
void remember_delivered_uid(Engine& engine, const std::string& uid);
void announce_if_enabled(Engine& engine);
// Takes the entry when the recipient device has an open stream or was heard nearby: its outbox
// row is written here and held back from the service for a while, or, when the entry is already
// in the outbox under `riga`, that row is held; false when not taken.
[[nodiscard]] std::expected<bool, ClientError> hold_for_direct_delivery(Engine& engine, const protocol::Uscita& entry,
                                                                        std::optional<std::int64_t> riga = std::nullopt);

// Whether the envelope, known by the digest of its ratchet message, came over a direct stream
// before; one that did is noted after it was taken, so that the service's copy of it is dropped.
bool seen_direct_before(Engine& engine, const Digest32& envelope_digest);
void note_seen_direct(Engine& engine, const Digest32& envelope_digest);

// The peer leaves the excluded and is readmitted from `at_ms`; under the caller's store lock.
[[nodiscard]] std::expected<void, ClientError> readmit_to_direct_delivery(store::Store& store,
                                                                        const protocol::IdentityAddress& peer,
                                                                        std::uint64_t at_ms);
// Its streams closed, its nearby entries and keys forgotten, it is excluded and our key rotated.
void drop_direct_delivery_contact(Engine& engine, const protocol::IdentityAddress& peer);
void rotate_proximity_key(Engine& engine, const std::optional<protocol::IdentityAddress>& peer);

bool is_in_flight_direct(Engine& engine, std::int64_t outbox_id);
// Runs `record` (the session noting the entry on its way to the service) unless a stream holds or
// carries the entry, in one step with that look: a stream reads the session's notes under the same
// lock, so an entry never leaves both ways. False when a stream has it.
bool record_unless_in_flight_direct(Engine& engine, std::int64_t outbox_id, const std::function<void()>& record);
// True when the row was handed back; the mark goes with the asking.
bool take_handed_back(Engine& engine, std::int64_t outbox_id);
// When a current session ends: what waited on the service's answer may now go over a stream.
void direct_delivery_session_end(Engine& engine);

// What a peer's device announced of our files, under the caller's store lock; a record that
// does not read or write is passed over. True when the record was read and left as the
// announcement asks.
bool record_direct_file_capability(store::Store& store, const protocol::IdentityAddress& sender, const Uuid& device,
                                   std::uint8_t file_diretti);
// A proximity key as a message from `sender_device` carried it, under the caller's store lock: a
// contact's is remembered, one of our own devices' settles our key with it. Store failures are
// returned.
[[nodiscard]] std::expected<void, ClientError> apply_proximity_key_view(store::Store& store,
                                                                  const protocol::IdentityAddress& sender,
                                                                  const Uuid& sender_device,
                                                                  const protocol::ChiaveDiVicinanza& key,
                                                                  const protocol::IdentityAddress& own,
                                                                  std::uint64_t now_ms);

// What a copy sealed for one device of the recipient tells of our own direct channels: the
// proximity key when one is due for that device (none while direct delivery is off), and
// whether the recipient may send us files directly.
std::optional<protocol::ChiaveDiVicinanza> proximity_key_due(Engine& engine, const protocol::IdentityAddress& recipient,
                                                             const Uuid& device, const protocol::MessageBody& body);
// After the copy that carried `key` was sealed: the device has this generation for a day.
void proximity_key_sealed(Engine& engine, const protocol::IdentityAddress& recipient, const Uuid& device,
                          const protocol::ChiaveDiVicinanza& key);
// Direct files are on and the recipient is a live contact, not ourselves; under the caller's
// store lock, and false on any store failure.
bool accepts_direct_files_from(Engine& engine, store::Store& store, const protocol::IdentityAddress& own,
                               const protocol::IdentityAddress& recipient);

}  // namespace qv::client
