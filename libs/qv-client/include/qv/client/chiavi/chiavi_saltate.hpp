#pragma once
// Message keys kept for messages that never arrived are dropped once they are old: at every
// save of a session, and swept through every stored session each time the service confirms
// our authentication.

#include <cstdint>

#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/uno_a_uno/session.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

struct Engine;

// Every save of a ratchet session goes through here. The stored copy is pruned; the caller's
// session keeps its keys.
[[nodiscard]] store::Result<void> put_session(store::Store& store, const protocol::IdentityAddress& peer, const Uuid& device,
                                const protocol::OneToOneSession& session, std::uint64_t now_ms);

// Failures are only logged: a session left unpruned is pruned at the next sweep.
void prune_session_skipped_keys(Engine& engine);

}  // namespace qv::client
