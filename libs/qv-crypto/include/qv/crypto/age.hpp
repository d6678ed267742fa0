#pragma once
// Encryption to one X25519 recipient in the age v1 file format. Nothing here decrypts.

#include <array>
#include <expected>
#include <string_view>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/error.hpp"
#include "qv/crypto/random.hpp"
#include "qv/crypto/secret.hpp"

namespace qv::crypto {

using AgeFileKey = Secret<16>;

inline constexpr std::size_t kAgeChunkSize = 65536;

// The recipient's X25519 key from its text ("age1" and 58 Bech32 characters), which may be
// surrounded by blank lines and "#" comment lines.
[[nodiscard]] std::expected<Key32, CryptoError> parse_age_recipient(std::string_view text);

// The whole file. InvalidKeyMaterial when the recipient key has small order or no key can
// be derived.
[[nodiscard]] std::expected<Bytes, CryptoError> age_encrypt(const Key32& recipient, ByteView plaintext,
                                              RandomSource& rng = system_random());

// HMAC-SHA256 under HKDF(file key, "header") over the header up to and including "---".
[[nodiscard]] std::expected<Digest32, CryptoError> age_header_mac(const AgeFileKey& file_key, ByteView header);

}  // namespace qv::crypto
