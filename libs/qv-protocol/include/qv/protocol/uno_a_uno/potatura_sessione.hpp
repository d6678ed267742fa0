#pragma once
// The old skipped keys of a stored session dropped, down its chain of kept older sessions.

#include <cstdint>

#include "qv/protocol/uno_a_uno/session.hpp"

namespace qv::protocol {

// The older sessions are replaced, never changed in place, so copies sharing them keep theirs.
void prune_stored_session(SessionSnapshot& snapshot, std::uint64_t now_ms);

}  // namespace qv::protocol
