#pragma once
// A live session's record in binary, without the ratchet's KEM keys: its keys and counters as
// their bytes, straight from the live session and back, with no text between. Every message
// writes it, so it is the smallest and cheapest form the session has.

#include <cstdint>
#include <expected>

#include "qv/crypto/cursor.hpp"
#include "qv/protocol/uno_a_uno/session.hpp"

namespace qv::protocol {

// At least the bytes `write_session_record` will write, so that its buffer grows once; a kept
// older session, rare, is left out and grows it.
std::size_t session_record_size(const OneToOneSession& session);
// Skipped keys past their lifetime at `now_ms` are left out, and new ones stamped with it; a kept
// older session is pruned the same way.
void write_session_record(SecretByteWriter& out, const OneToOneSession& session, std::uint64_t now_ms);
// The session as it was written, but for its KEM keys, and read back as any stored session is
// (`settle_read_session`); none when the record does not frame.
[[nodiscard]] std::optional<OneToOneSession> read_session_record(ByteReader& in);

}  // namespace qv::protocol
