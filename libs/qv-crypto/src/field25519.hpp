#pragma once
// Arithmetic in GF(2^255 - 19) for our edwards25519 base multiples and their map to
// curve25519. Every operation is constant time: no branch or index on a limb.

#include <cstdint>
#include <span>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"

namespace qv::crypto::field25519 {

// Five limbs of 51 bits. A reduced element (the result of mul, square, carried or from_bytes)
// has limbs below 2^52; add and sub take reduced elements or sums of two, and mul and square
// take anything add and sub return.
struct Element {
  std::uint64_t limb[5];
};

inline constexpr std::uint64_t kMask51 = (std::uint64_t{1} << 51) - 1;
__extension__ using Wide = unsigned __int128;

inline constexpr Element kZero{{0, 0, 0, 0, 0}};
inline constexpr Element kOne{{1, 0, 0, 0, 0}};

inline std::uint64_t load64(const std::uint8_t* in) {
  std::uint64_t out = 0;
  for (int i = 7; i >= 0; --i) out = (out << 8) | in[i];
  return out;
}

// The top bit (an edwards point's sign of x) is left out.
inline Element from_bytes(const Key32& in) {
  const std::uint64_t a0 = load64(in.data()), a1 = load64(in.data() + 8), a2 = load64(in.data() + 16),
                      a3 = load64(in.data() + 24);
  return {{a0 & kMask51, ((a0 >> 51) | (a1 << 13)) & kMask51, ((a1 >> 38) | (a2 << 26)) & kMask51,
           ((a2 >> 25) | (a3 << 39)) & kMask51, (a3 >> 12) & kMask51}};
}

inline void carry(std::uint64_t (&t)[5]) {
  for (int i = 0; i < 4; ++i) {
    t[i + 1] += t[i] >> 51;
    t[i] &= kMask51;
  }
  t[0] += 19 * (t[4] >> 51);
  t[4] &= kMask51;
}

inline Element carried(Element a) {
  carry(a.limb);
  return a;
}

// The one canonical encoding, below 2^255 - 19.
inline Key32 to_bytes(const Element& in) {
  std::uint64_t t[5] = {in.limb[0], in.limb[1], in.limb[2], in.limb[3], in.limb[4]};
  carry(t);
  carry(t);
  // t + 19, wrapped at 2^255, is (t mod p) + 19 whether t was below p or not; adding 2^255 - 19
  // and dropping bit 255 then leaves t mod p.
  t[0] += 19;
  carry(t);
  t[0] += (std::uint64_t{1} << 51) - 19;
  for (int i = 1; i < 5; ++i) t[i] += (std::uint64_t{1} << 51) - 1;
  for (int i = 0; i < 4; ++i) {
    t[i + 1] += t[i] >> 51;
    t[i] &= kMask51;
  }
  t[4] &= kMask51;
  const std::uint64_t words[4] = {t[0] | (t[1] << 51), (t[1] >> 13) | (t[2] << 38), (t[2] >> 26) | (t[3] << 25),
                                  (t[3] >> 39) | (t[4] << 12)};
  Key32 out;
  for (int w = 0; w < 4; ++w) {
    for (int i = 0; i < 8; ++i) out[8 * w + i] = static_cast<std::uint8_t>(words[w] >> (8 * i));
  }
  return out;
}

// Written out limb by limb here and below: at -O2 GCC keeps these loops as loops.
inline Element add(const Element& a, const Element& b) {
  const auto& x = a.limb;
  const auto& y = b.limb;
  return {{x[0] + y[0], x[1] + y[1], x[2] + y[2], x[3] + y[3], x[4] + y[4]}};
}

// Adds 4p first so that no limb goes below zero, b being at most a sum of two reduced elements.
inline Element sub(const Element& a, const Element& b) {
  constexpr std::uint64_t kFourP0 = 0x1fffffffffffb4, kFourP = 0x1ffffffffffffc;
  const auto& x = a.limb;
  const auto& y = b.limb;
  return {{x[0] + kFourP0 - y[0], x[1] + kFourP - y[1], x[2] + kFourP - y[2], x[3] + kFourP - y[3],
           x[4] + kFourP - y[4]}};
}

inline Element negate(const Element& a) { return sub(kZero, a); }

// b where mask is all ones, a where it is zero.
inline Element select(const Element& a, const Element& b, std::uint64_t mask) {
  const auto& x = a.limb;
  const auto& y = b.limb;
  return {{x[0] ^ (mask & (x[0] ^ y[0])), x[1] ^ (mask & (x[1] ^ y[1])), x[2] ^ (mask & (x[2] ^ y[2])),
           x[3] ^ (mask & (x[3] ^ y[3])), x[4] ^ (mask & (x[4] ^ y[4]))}};
}

[[gnu::always_inline]] inline Element reduce(Wide r0, Wide r1, Wide r2, Wide r3, Wide r4) {
  r1 += static_cast<std::uint64_t>(r0 >> 51);
  r2 += static_cast<std::uint64_t>(r1 >> 51);
  r3 += static_cast<std::uint64_t>(r2 >> 51);
  r4 += static_cast<std::uint64_t>(r3 >> 51);
  const Wide low = Wide{static_cast<std::uint64_t>(r0) & kMask51} + (r4 >> 51) * 19;
  return {{static_cast<std::uint64_t>(low) & kMask51,
           (static_cast<std::uint64_t>(r1) & kMask51) + static_cast<std::uint64_t>(low >> 51),
           static_cast<std::uint64_t>(r2) & kMask51, static_cast<std::uint64_t>(r3) & kMask51,
           static_cast<std::uint64_t>(r4) & kMask51}};
}

// 2^255 = 19 (mod p): the limbs past the fifth come back multiplied by 19. Inlined even where GCC
// would call it: the calls cost a tenth of a base multiple.
[[gnu::always_inline]] inline Element mul(const Element& a, const Element& b) {
  const auto& x = a.limb;
  const auto& y = b.limb;
  const std::uint64_t y1 = 19 * y[1], y2 = 19 * y[2], y3 = 19 * y[3], y4 = 19 * y[4];
  return reduce(Wide{x[0]} * y[0] + Wide{x[1]} * y4 + Wide{x[2]} * y3 + Wide{x[3]} * y2 + Wide{x[4]} * y1,
                Wide{x[0]} * y[1] + Wide{x[1]} * y[0] + Wide{x[2]} * y4 + Wide{x[3]} * y3 + Wide{x[4]} * y2,
                Wide{x[0]} * y[2] + Wide{x[1]} * y[1] + Wide{x[2]} * y[0] + Wide{x[3]} * y4 + Wide{x[4]} * y3,
                Wide{x[0]} * y[3] + Wide{x[1]} * y[2] + Wide{x[2]} * y[1] + Wide{x[3]} * y[0] + Wide{x[4]} * y4,
                Wide{x[0]} * y[4] + Wide{x[1]} * y[3] + Wide{x[2]} * y[2] + Wide{x[3]} * y[1] + Wide{x[4]} * y[0]);
}

inline Element square(const Element& a, int times = 1) {
  Element out = a;
  for (int n = 0; n < times; ++n) {
    const auto& x = out.limb;
    const std::uint64_t d0 = 2 * x[0], d1 = 2 * x[1], d2 = 2 * x[2], x3_19 = 19 * x[3], x4_19 = 19 * x[4];
    out = reduce(Wide{x[0]} * x[0] + Wide{d1} * x4_19 + Wide{d2} * x3_19,
                 Wide{d0} * x[1] + Wide{d2} * x4_19 + Wide{x[3]} * x3_19,
                 Wide{d0} * x[2] + Wide{x[1]} * x[1] + Wide{2 * x[3]} * x4_19,
                 Wide{d0} * x[3] + Wide{d1} * x[2] + Wide{x[4]} * x4_19,
                 Wide{d0} * x[4] + Wide{d1} * x[3] + Wide{x[2]} * x[2]);
  }
  return out;
}

// z^(p - 2), by the usual chain of 254 squarings and 11 multiplications.
inline Element invert(const Element& z) {
  const Element z2 = square(z);
  const Element z9 = mul(square(z2, 2), z);
  const Element z11 = mul(z9, z2);
  const Element z_5_0 = mul(square(z11), z9);
  const Element z_10_0 = mul(square(z_5_0, 5), z_5_0);
  const Element z_20_0 = mul(square(z_10_0, 10), z_10_0);
  const Element z_40_0 = mul(square(z_20_0, 20), z_20_0);
  const Element z_50_0 = mul(square(z_40_0, 10), z_10_0);
  const Element z_100_0 = mul(square(z_50_0, 50), z_50_0);
  const Element z_200_0 = mul(square(z_100_0, 100), z_100_0);
  const Element z_250_0 = mul(square(z_200_0, 50), z_50_0);
  return mul(square(z_250_0, 5), z11);
}

// Each element, none of them zero, replaced by its inverse for one inversion in all: Montgomery's
// trick of the running products, the inverse of the last, and each inverse taken back out of it
// by two multiplications. The loops run over the count alone.
inline void invert_all(std::span<Element> values) {
  if (values.empty()) return;
  std::vector<Element> running(values.size());
  Element product = kOne;
  for (std::size_t i = 0; i < values.size(); ++i) {
    product = mul(product, values[i]);
    running[i] = product;
  }
  Element inverse = invert(product);
  for (std::size_t i = values.size() - 1; i > 0; --i) {
    const Element here = mul(inverse, running[i - 1]);
    inverse = mul(inverse, values[i]);
    values[i] = here;
  }
  values[0] = inverse;
  secure_wipe(running.data(), running.size() * sizeof(Element));
  secure_wipe(&product, sizeof product);
  secure_wipe(&inverse, sizeof inverse);
}

}  // namespace qv::crypto::field25519
