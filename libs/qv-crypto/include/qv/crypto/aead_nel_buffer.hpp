#pragma once
// The system's authenticated cipher into a buffer the caller keeps from one call to the next,
// for the many small items of an archive.

#include <expected>
#include <span>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/error.hpp"

namespace qv::crypto {

// `out` is exactly the plaintext's size plus the tag.
void aead_seal_into(const Key32& key, const Nonce12& nonce, ByteView aad, ByteView plaintext,
                    std::span<std::uint8_t> out);
// `out` is exactly the sealed size less the tag; after a failure it holds nothing anyone vouches for.
[[nodiscard]] std::expected<void, CryptoError> aead_open_into(const Key32& key, const Nonce12& nonce, ByteView aad,
                                                              ByteView sealed, std::span<std::uint8_t> out);

}  // namespace qv::crypto
