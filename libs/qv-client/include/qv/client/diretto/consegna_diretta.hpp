#pragma once
// Direct channels to nearby devices of the user's contacts. This device carries none yet:
// direct delivery is never ready, so every copy takes the service's road, no copy we seal
// offers a proximity key or direct files, and what a peer's message tells about its own direct
// channels (its direct-file capability, its proximity key) has nothing here to keep it.

#include <cstdint>
#include <optional>
#include <set>

#include "qv/esecuzione/custodito.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"

namespace qv::protocol {
struct ChiaveDiVicinanza;
struct MessageBody;
}  // namespace qv::protocol

namespace qv::client {

struct Engine;

// The outbox rows that direct delivery holds, under its own lock: those in flight on a direct
// channel, which the service's road passes over, and those handed back to that road, which the
// next flush sends even when it had passed them. Empty while no channel runs.
struct StatoDiretto {
  std::set<std::int64_t> in_volo;
  std::set<std::int64_t> restituite;
};

bool direct_delivery_active(Engine& engine);

bool is_in_flight_direct(Engine& engine, std::int64_t outbox_id);
// True when the row was handed back; the mark goes with the asking.
bool take_handed_back(Engine& engine, std::int64_t outbox_id);
bool has_handed_back_rows(Engine& engine);
// When a current session ends: no channel waits on it yet, so nothing is handed back.
void direct_delivery_session_end(Engine& engine);

void record_direct_file_capability(Engine& engine, const protocol::IdentityAddress& sender, const Uuid& device,
                                   std::uint8_t file_diretti);
void record_proximity_key(Engine& engine, const Uuid& device, const protocol::ChiaveDiVicinanza& key,
                          const protocol::IdentityAddress& own, std::uint64_t now_ms);

// What a copy sealed for one device of the recipient tells of our own direct channels: the
// proximity key when one is due for that device (none while direct delivery is off), and
// whether the recipient may send us files directly (never, with no direct channel).
std::optional<protocol::ChiaveDiVicinanza> proximity_key_due(Engine& engine, const protocol::IdentityAddress& recipient,
                                                             const Uuid& device, const protocol::MessageBody& body);
// After the copy that carried `key` was sealed: the device has this generation for a day.
void proximity_key_sealed(Engine& engine, const protocol::IdentityAddress& recipient, const Uuid& device,
                          const protocol::ChiaveDiVicinanza& key);
bool direct_file_capable(Engine& engine, const protocol::IdentityAddress& recipient);

}  // namespace qv::client
