#include "qv/crypto/signature.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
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

// The encoding rules of RFC 8032 5.1.3 that need no arithmetic: y below p, and no sign bit
// on x = 0 (y = 1 or y = -1). libsodium's decoder takes y up to 2^255 - 1 and ignores the
// sign of x = 0.
bool canonical(Point p) {
  if (!less_than(p, kFieldPrime, true)) return false;
  Key32 y{};
  std::copy(p.begin(), p.end(), y.begin());
  bool sign = (y[31] & 0x80) != 0;
  y[31] &= 0x7f;
  Key32 minus_one = kFieldPrime;
  minus_one[0] = 0xec;
  return !(sign && (y == kIdentity || y == minus_one));
}

// Decompression as RFC 8032 has it: canonical and on the curve.
bool decodes(Point p) {
  Key32 sum{};
  return canonical(p) && crypto_core_ed25519_add(sum.data(), p.data(), kIdentity.data()) == 0;
}

// The eight points of small order (the multiples of a point of order 8) in their canonical
// encodings. For a point that decodes strictly, being one of them is [8]P = identity, at the
// cost of a comparison rather than three point doublings.
constexpr std::array<Key32, 8> kSmallOrder = {{
    {0x01},
    {0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
    {},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80},
    {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b, 0x76, 0x0d, 0x10, 0x67, 0x0f,
     0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39, 0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a},
    {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b, 0x76, 0x0d, 0x10, 0x67, 0x0f,
     0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39, 0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0xfa},
    {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4, 0x89, 0xf2, 0xef, 0x98, 0xf0,
     0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6, 0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05},
    {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4, 0x89, 0xf2, 0xef, 0x98, 0xf0,
     0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6, 0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x85},
}};

bool small_order(Point p) {
  return std::any_of(kSmallOrder.begin(), kSmallOrder.end(),
                     [&](const Key32& q) { return std::equal(q.begin(), q.end(), p.begin()); });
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
  Point r(signature.data(), 32);
  Point s(signature.data() + 32, 32);
  // The strict rules are checked here rather than left to libsodium, whose checks depend on
  // how it was built. libsodium compares the encoding of [s]B - [k]A with R, without the
  // cofactor, so an R that does not decode fails there; and it decodes the key, so a
  // success means the key is on the curve.
  bool valid = canonical(key) && !small_order(key) && less_than(s, kOrder, false) && !small_order(r) &&
               crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.data()) == 0;
  if (valid) return {};
  if (!decodes(key)) return std::unexpected(CryptoError::invalid_key_material());
  return std::unexpected(CryptoError::invalid_signature());
}

}  // namespace qv::crypto
