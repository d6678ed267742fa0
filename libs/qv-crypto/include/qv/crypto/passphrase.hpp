#pragma once
// Keys derived from passphrases: Argon2id, version 0x13, 64 MiB, 3 passes, 4 lanes.

#include <expected>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/error.hpp"
#include "qv/crypto/secret.hpp"

namespace qv::crypto {

inline constexpr std::size_t kPassphraseSaltMin = 16;

// Needs 64 MiB of working memory while it runs. InvalidLength for a salt under 16 bytes.
[[nodiscard]] std::expected<SecretKey32, CryptoError> passphrase_key(ByteView passphrase, ByteView salt);

}  // namespace qv::crypto
