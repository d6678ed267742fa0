#pragma once
// The confirmed and interim transcript hashes that chain every commit into the group
// context, and the confirmation tag over them.

#include <expected>

#include "qv/crypto/bytes.hpp"
#include "qv/mls/error.hpp"
#include "qv/mls/framing.hpp"

namespace qv::mls {

struct TranscriptHashes {
  Digest32 confirmed{};
  Digest32 interim{};
};

// The hashes after `commit`, an AuthenticatedContent holding a commit with its
// confirmation tag, given the interim hash before it.
[[nodiscard]] std::expected<TranscriptHashes, MlsError> next_transcript_hashes(ByteView interim_before,
                                                                 const AuthenticatedContent& commit);

Digest32 interim_transcript_hash(ByteView confirmed, ByteView confirmation_tag);

Digest32 confirmation_tag(ByteView confirmation_key, ByteView confirmed_transcript_hash);
bool verify_confirmation_tag(ByteView confirmation_key, ByteView confirmed_transcript_hash, ByteView tag);

}  // namespace qv::mls
