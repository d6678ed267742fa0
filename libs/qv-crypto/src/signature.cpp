#include "qv/crypto/signature.hpp"

#include <sodium.h>

#include <algorithm>
#include <span>

#include "sodium_init.hpp"

namespace qv::crypto {
namespace {

using Point = std::span<const std::uint8_t, 32>;

constexpr Key32 kIdentity = {1};

// The group order L, little-endian.
constexpr Key32 kOrder = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                          0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                          0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};

// Little-endian comparison of two 32-byte numbers, top bit of `a` excluded when asked.
bool less_than(Point a, const Key32& b, bool mask_top_bit) {
  for (std::size_t i = 32; i-- > 0;) {
    std::uint8_t x = i == 31 && mask_top_bit ? static_cast<std::uint8_t>(a[i] & 0x7f) : a[i];
    if (x != b[i]) return x < b[i];
  }
  return false;
}

// 2^255 - 19, little-endian.
constexpr Key32 kFieldPrime = {0xed, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                               0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                               0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f};

// Decompression as RFC 8032 5.1.3 has it: y below p, on the curve, and no sign bit on x = 0.
// libsodium's own decoder takes y up to 2^255 - 1 and ignores the sign of x = 0.
bool decodes(Point p) {
  if (!less_than(p, kFieldPrime, true)) return false;
  Key32 y{};
  std::copy(p.begin(), p.end(), y.begin());
  bool sign = (y[31] & 0x80) != 0;
  y[31] &= 0x7f;
  Key32 minus_one = kFieldPrime;
  minus_one[0] = 0xec;
  if (sign && (y == kIdentity || y == minus_one)) return false;
  Key32 sum{};
  return crypto_core_ed25519_add(sum.data(), p.data(), kIdentity.data()) == 0;
}

// For a point that decodes: [8]P is the identity.
bool small_order(Point p) {
  Key32 acc{};
  std::copy(p.begin(), p.end(), acc.begin());
  for (int i = 0; i < 3; ++i) {
    Key32 doubled{};
    if (crypto_core_ed25519_add(doubled.data(), acc.data(), acc.data()) != 0) return true;
    acc = doubled;
  }
  return acc == kIdentity;
}

}  // namespace

std::expected<Key32, CryptoError> verifying_key_from_bytes(ByteView bytes) {
  ensure_sodium();
  if (bytes.size() != 32) return std::unexpected(CryptoError::invalid_length(32, bytes.size()));
  Point point(bytes.data(), 32);
  if (!decodes(point) || small_order(point)) return std::unexpected(CryptoError::invalid_key_material());
  Key32 key{};
  std::copy(bytes.begin(), bytes.end(), key.begin());
  return key;
}

std::expected<void, CryptoError> verify_signature(const Key32& key, ByteView message, const Sig64& signature) {
  ensure_sodium();
  if (!decodes(key)) return std::unexpected(CryptoError::invalid_key_material());
  Point r(signature.data(), 32);
  Point s(signature.data() + 32, 32);
  // Checked here rather than left to libsodium, whose checks depend on how it was built.
  if (small_order(key) || !less_than(s, kOrder, false) || !decodes(r) || small_order(r)) {
    return std::unexpected(CryptoError::invalid_signature());
  }
  // libsodium compares the encoding of [s]B - [k]A with R, without the cofactor.
  if (crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.data()) != 0) {
    return std::unexpected(CryptoError::invalid_signature());
  }
  return {};
}

}  // namespace qv::crypto
