#include "qv/crypto/poly1305.hpp"

#include <cstring>

#include "qv/crypto/secret.hpp"

namespace qv::crypto {

namespace {

__extension__ using U128 = unsigned __int128;
using Limbs = std::array<std::uint64_t, 3>;

constexpr std::uint64_t kMask44 = 0xfffffffffff;
constexpr std::uint64_t kMask42 = 0x3ffffffffff;
// 2¹²⁸, the bit each full block carries past its sixteen bytes, in the top limb.
constexpr std::uint64_t kBlockBit = std::uint64_t{1} << 40;

std::uint64_t load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;  // little-endian hosts only, as every target is
}

// A multiplier prepared for products reduced modulo 2¹³⁰ - 5: its upper limbs times 5·4
// fold the overflow back in.
struct Multiplier {
  explicit Multiplier(const Limbs& m) : m0(m[0]), m1(m[1]), m2(m[2]), f1(m[1] * 20), f2(m[2] * 20) {}
  std::uint64_t m0, m1, m2, f1, f2;
};

struct Wide {
  U128 d0 = 0, d1 = 0, d2 = 0;
  void add_product(std::uint64_t x0, std::uint64_t x1, std::uint64_t x2, const Multiplier& m) {
    d0 += U128{x0} * m.m0 + U128{x1} * m.f2 + U128{x2} * m.f1;
    d1 += U128{x0} * m.m1 + U128{x1} * m.m0 + U128{x2} * m.f2;
    d2 += U128{x0} * m.m2 + U128{x1} * m.m1 + U128{x2} * m.m0;
  }
  // Back to limbs, not quite reduced: the next product or `carried` takes them.
  Limbs narrow() const {
    Limbs h;
    U128 d1c = d1 + static_cast<std::uint64_t>(d0 >> 44);
    h[0] = static_cast<std::uint64_t>(d0) & kMask44;
    U128 d2c = d2 + static_cast<std::uint64_t>(d1c >> 44);
    h[1] = static_cast<std::uint64_t>(d1c) & kMask44;
    h[2] = static_cast<std::uint64_t>(d2c) & kMask42;
    h[0] += static_cast<std::uint64_t>(d2c >> 42) * 5;
    h[1] += h[0] >> 44;
    h[0] &= kMask44;
    return h;
  }
};

Limbs carried(Limbs h) {
  for (int pass = 0; pass < 2; ++pass) {
    h[2] += h[1] >> 44;
    h[1] &= kMask44;
    h[0] += (h[2] >> 42) * 5;
    h[2] &= kMask42;
    h[1] += h[0] >> 44;
    h[0] &= kMask44;
  }
  return h;
}

Limbs times(const Limbs& a, const Limbs& b) {
  Wide w;
  w.add_product(a[0], a[1], a[2], Multiplier(b));
  return carried(w.narrow());
}

Limbs block_at(const std::uint8_t* p) {
  const std::uint64_t t0 = load64(p), t1 = load64(p + 8);
  return {t0 & kMask44, ((t0 >> 44) | (t1 << 20)) & kMask44, ((t1 >> 24) & kMask42) | kBlockBit};
}

}  // namespace

Poly1305::Poly1305(std::span<const std::uint8_t, 32> key) {
  const std::uint64_t t0 = load64(key.data()), t1 = load64(key.data() + 8);
  // r with the bits RFC 8439 clears.
  powers_[0] = {t0 & 0xffc0fffffff, ((t0 >> 44) | (t1 << 20)) & 0xfffffc0ffff, (t1 >> 24) & 0x00ffffffc0f};
  for (std::size_t i = 1; i < powers_.size(); ++i) powers_[i] = times(powers_[i - 1], powers_[0]);
  s_ = {load64(key.data() + 16), load64(key.data() + 24)};
}

Poly1305::~Poly1305() {
  secure_wipe(powers_.data(), sizeof powers_);
  secure_wipe(s_.data(), sizeof s_);
}

Poly1305::Sum Poly1305::sum(ByteView bytes) const {
  const Multiplier r(powers_[0]), r2(powers_[1]), r3(powers_[2]), r4(powers_[3]);
  Limbs h{};
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  // Four blocks a step, h = (h + m₁)·r⁴ + m₂·r³ + m₃·r² + m₄·r: four independent products
  // where one block a step would wait on each.
  for (; left >= 64; p += 64, left -= 64) {
    const Limbs m1 = block_at(p), m2 = block_at(p + 16), m3 = block_at(p + 32), m4 = block_at(p + 48);
    Wide w;
    w.add_product(h[0] + m1[0], h[1] + m1[1], h[2] + m1[2], r4);
    w.add_product(m2[0], m2[1], m2[2], r3);
    w.add_product(m3[0], m3[1], m3[2], r2);
    w.add_product(m4[0], m4[1], m4[2], r);
    h = w.narrow();
  }
  std::array<std::uint8_t, 16> last{};
  while (left > 0) {
    const std::size_t n = left < 16 ? left : 16;
    std::memcpy(last.data(), p, n);
    std::memset(last.data() + n, 0, 16 - n);
    const Limbs m = block_at(last.data());
    Wide w;
    w.add_product(h[0] + m[0], h[1] + m[1], h[2] + m[2], r);
    h = w.narrow();
    p += n;
    left -= n;
  }
  secure_wipe(last.data(), last.size());
  return Sum{carried(h)};
}

Poly1305::Sum Poly1305::join(const Sum& earlier, const Sum& later, std::uint64_t later_blocks) const {
  Limbs shift{1, 0, 0};
  Limbs square = powers_[0];
  for (std::uint64_t n = later_blocks; n != 0; n >>= 1) {
    if (n & 1) shift = times(shift, square);
    square = times(square, square);
  }
  const Limbs moved = times(earlier.limbs, shift);
  return Sum{carried({moved[0] + later.limbs[0], moved[1] + later.limbs[1], moved[2] + later.limbs[2]})};
}

std::array<std::uint8_t, 16> Poly1305::tag(const Sum& whole) const {
  Limbs h = carried(whole.limbs);
  // h - p, kept when it does not go below zero: h fully reduced, without a branch on it.
  Limbs g;
  g[0] = h[0] + 5;
  g[1] = h[1] + (g[0] >> 44);
  g[0] &= kMask44;
  g[2] = h[2] + (g[1] >> 44) - (std::uint64_t{1} << 42);
  g[1] &= kMask44;
  const std::uint64_t keep_g = (g[2] >> 63) - 1;
  for (std::size_t i = 0; i < 3; ++i) h[i] = (h[i] & ~keep_g) | (g[i] & keep_g);
  // Plus s, modulo 2¹²⁸.
  h[0] += s_[0] & kMask44;
  h[1] += (((s_[0] >> 44) | (s_[1] << 20)) & kMask44) + (h[0] >> 44);
  h[0] &= kMask44;
  h[2] += ((s_[1] >> 24) & kMask42) + (h[1] >> 44);
  h[1] &= kMask44;
  const std::uint64_t lo = h[0] | (h[1] << 44), hi = (h[1] >> 20) | (h[2] << 24);
  std::array<std::uint8_t, 16> out;
  std::memcpy(out.data(), &lo, 8);
  std::memcpy(out.data() + 8, &hi, 8);
  return out;
}

}  // namespace qv::crypto
