#pragma once
// The system's authenticated cipher: ChaCha20-Poly1305 (RFC 8439), tag appended.

#include <expected>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/error.hpp"

namespace qv::crypto {

inline constexpr std::size_t kAeadTagSize = 16;

Bytes aead_seal(const Key32& key, const Nonce12& nonce, ByteView aad, ByteView plaintext);
[[nodiscard]] std::expected<Bytes, CryptoError> aead_open(const Key32& key, const Nonce12& nonce, ByteView aad,
                                            ByteView sealed);

}  // namespace qv::crypto
