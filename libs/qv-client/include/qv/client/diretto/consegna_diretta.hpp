#pragma once
// Direct channels to nearby devices of the user's contacts. This device carries none yet:
// direct delivery is never ready, so every copy takes the service's road, and what a peer's
// message tells about its own direct channels (its direct-file capability, its proximity key)
// has nothing here to keep it.

#include <cstdint>

#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"

namespace qv::protocol {
struct ChiaveDiVicinanza;
}

namespace qv::client {

struct Engine;

bool direct_delivery_active(Engine& engine);

void record_direct_file_capability(Engine& engine, const protocol::IdentityAddress& sender, const Uuid& device,
                                   std::uint8_t file_diretti);
void record_proximity_key(Engine& engine, const Uuid& device, const protocol::ChiaveDiVicinanza& key,
                          const protocol::IdentityAddress& own, std::uint64_t now_ms);

}  // namespace qv::client
