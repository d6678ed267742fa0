/*
 * Derives a 32-byte key from a passphrase and a salt with Argon2id, refusing salts below the
 * minimum length.
 */
#include "qv/crypto/passphrase.hpp"

#include <argon2.h>

namespace qv::crypto {
namespace {

// The three costs enter the derivation, so changing one gives different keys for the same
// passphrase and salt. The memory is 64 MiB in total, shared by the lanes.
constexpr std::uint32_t kPasses = 3;
constexpr std::uint32_t kMemoryKib = 65536;
constexpr std::uint32_t kLanes = 4;

}  // namespace

std::expected<SecretKey32, CryptoError> passphrase_key(ByteView passphrase, ByteView salt) {
  if (salt.size() < kPassphraseSaltMin) {
    return std::unexpected(CryptoError::invalid_length(kPassphraseSaltMin, salt.size()));
  }
  SecretKey32 key;
  // argon2id_hash_raw always uses the current version, 0x13.
  if (argon2id_hash_raw(kPasses, kMemoryKib, kLanes, passphrase.data(), passphrase.size(), salt.data(),
                        salt.size(), key.data(), key.size()) != ARGON2_OK) {
    // Covers whatever failure the library reports, including being unable to allocate its memory.
    return std::unexpected(CryptoError::invalid_key_material());
  }
  return key;
}

}  // namespace qv::crypto
