#pragma once
// Direct channels to nearby devices of the user's contacts. This device carries no direct
// delivery yet: it is never ready, so every copy takes the service's road, no copy we seal
// offers a proximity key, and a peer's proximity key has nothing here to keep it. What a
// peer's devices tell of direct files is kept, and each copy tells whether we take them.

#include <atomic>
#include <cstdint>
#include <optional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qv/client/diretto/file_diretti.hpp"
#include "qv/esecuzione/custodito.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/store/base/store.hpp"

namespace qv::protocol {
struct ChiaveDiVicinanza;
struct MessageBody;
}  // namespace qv::protocol

namespace qv::client {

struct Engine;

// One attachment served on its own thread; the thread is asked to stop and joined when the
// engine goes.
struct Servente {
  std::jthread filo;
  std::shared_ptr<std::atomic<bool>> finito;
};

// The outbox rows that direct delivery holds, under its own lock: those in flight on a direct
// channel, which the service's road passes over, and those handed back to that road, which the
// next flush sends even when it had passed them. Empty while no channel runs.
struct StatoDiretto {
  std::set<std::int64_t> in_volo;
  std::set<std::int64_t> restituite;
  // The attachments whose senders we asked to upload them, with when (wall clock, ms).
  std::map<std::string, std::uint64_t> richieste_di_caricamento;
  // Our direct-file offers waiting for their answers, by session.
  std::map<std::string, std::shared_ptr<OffertaInAttesa>> offerte;
  RegistroServiti serviti;
  // The attachments whose kept copy is going up in the background, one upload each.
  std::set<std::string, std::less<>> caricamenti_su_richiesta;
  // Last, so that the threads stop before the rest goes.
  std::vector<Servente> serventi;
};

bool direct_delivery_active(Engine& engine);

bool is_in_flight_direct(Engine& engine, std::int64_t outbox_id);
// True when the row was handed back; the mark goes with the asking.
bool take_handed_back(Engine& engine, std::int64_t outbox_id);
bool has_handed_back_rows(Engine& engine);
// When a current session ends: no channel waits on it yet, so nothing is handed back.
void direct_delivery_session_end(Engine& engine);

// What a peer's device announced of our files, under the caller's store lock; a record that
// does not read or write is passed over.
void record_direct_file_capability(store::Store& store, const protocol::IdentityAddress& sender, const Uuid& device,
                                   std::uint8_t file_diretti);
void record_proximity_key(Engine& engine, const Uuid& device, const protocol::ChiaveDiVicinanza& key,
                          const protocol::IdentityAddress& own, std::uint64_t now_ms);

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
bool direct_file_capable(Engine& engine, store::Store& store, const protocol::IdentityAddress& own,
                         const protocol::IdentityAddress& recipient);

}  // namespace qv::client
