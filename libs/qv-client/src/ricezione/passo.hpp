#pragma once
// The receiving step of the session, a delivery frame taken in (its entries are in the face),
// and what it tells the sending side of the device it came from.

#include "qv/client/ricezione.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"

namespace qv::client {

// Whether the next message to the device carries the keys that rebuild the conversation: so with
// no session or one that does not read, not with one that does not rebuild.
bool next_message_repairs(Engine& engine, const protocol::IdentityAddress& peer, const Uuid& device);

}  // namespace qv::client
