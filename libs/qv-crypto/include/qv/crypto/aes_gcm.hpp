#pragma once
// AES-128-GCM with a 12-byte nonce, tag (16 bytes) appended; used by HPKE and MLS.

#include <cstdint>
#include <expected>
#include <span>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/error.hpp"

namespace qv::crypto {

inline constexpr std::size_t kAesGcmTagSize = 16;

Bytes aes128_gcm_seal(std::span<const std::uint8_t, 16> key, const Nonce12& nonce, ByteView aad,
                      ByteView plaintext);
[[nodiscard]] std::expected<Bytes, CryptoError> aes128_gcm_open(std::span<const std::uint8_t, 16> key, const Nonce12& nonce,
                                                  ByteView aad, ByteView sealed);

}  // namespace qv::crypto
