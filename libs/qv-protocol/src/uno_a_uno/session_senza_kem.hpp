#pragma once
// A live session's snapshot without the ratchet's KEM keys: the stored form writes them apart as
// bytes, so that they never pass through hex on their way there.

#include "qv/protocol/uno_a_uno/session.hpp"

namespace qv::protocol {

SessionSnapshot session_to_stored_without_kem(const OneToOneSession& session);

}  // namespace qv::protocol
