/*
 * Helpers for secret bytes, built on libsodium: comparison, wiping, copying and appending.
 */
#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"

namespace qv {

// Time does not depend on where the contents differ, but a length mismatch returns at once, so
// lengths are not hidden.
bool equal_ct(ByteView a, ByteView b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

void secure_wipe(void* data, std::size_t size) noexcept {
  if (size != 0) sodium_memzero(data, size);
}

// Growing by resize value-initialises, which compiles to a block fill; the copies are memcpy.
SecretBytes secret_bytes_of(ByteView bytes) {
  SecretBytes out(bytes.size());
  if (!bytes.empty()) std::memcpy(out.data(), bytes.data(), bytes.size());
  return out;
}

// The input must not point into out: growing releases the old block before the last copy reads it.
// Capacity at least doubles, so 10 bytes added to a full 16 reserve 32.
void append_secret(SecretBytes& out, ByteView bytes) {
  if (bytes.empty()) return;
  const std::size_t at = out.size();
  if (out.capacity() - at < bytes.size()) {
    SecretBytes grown;
    grown.reserve(std::max(out.capacity() * 2, at + bytes.size()));
    grown.resize(at + bytes.size());
    if (at != 0) std::memcpy(grown.data(), out.data(), at);
    out.swap(grown);
  } else {
    out.resize(at + bytes.size());
  }
  std::memcpy(out.data() + at, bytes.data(), bytes.size());
}

}  // namespace qv
