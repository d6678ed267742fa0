#pragma once
// Direct channels to nearby devices of the user's contacts. This device carries none yet:
// direct delivery is never ready, so every copy takes the service's road.

#include <cstdint>

#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/uno_a_uno/vicinanza.hpp"

namespace qv::client {

struct Engine;

bool direct_delivery_active(Engine& engine);

// What a peer device says of itself for direct channels, while the store is held. With no
// direct channel on this device there is nothing to keep them for, and nothing is kept.
void record_direct_file_capability(Engine& engine, const protocol::IdentityAddress& peer, const Uuid& device,
                                   std::uint8_t file_diretti);
void record_proximity_key(Engine& engine, const protocol::IdentityAddress& peer, const Uuid& device,
                          const protocol::ChiaveDiVicinanza& key, const protocol::IdentityAddress& own,
                          std::uint64_t now_ms);

}  // namespace qv::client
