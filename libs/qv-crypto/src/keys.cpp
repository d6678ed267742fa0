/*
 * Copies a byte view into a fixed 32-byte key, refusing any other length instead of truncating or
 * padding.
 */
#include "qv/crypto/keys.hpp"

#include <algorithm>

namespace qv::crypto {

std::expected<Key32, CryptoError> key32_from_slice(ByteView bytes) {
  if (bytes.size() != 32) return std::unexpected(CryptoError::invalid_length(32, bytes.size()));
  Key32 key{};
  std::copy(bytes.begin(), bytes.end(), key.begin());
  return key;
}

}  // namespace qv::crypto
