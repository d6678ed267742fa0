#pragma once
// Polynomials of ML-KEM (FIPS 203) over Z_q[X]/(X^256 + 1), q = 3329. Every routine that
// may see secret coefficients runs in constant time: no table lookups or branches on them.

#include <array>
#include <cstdint>
#include <span>

#include "qv/crypto/bytes.hpp"

namespace qv::crypto::mlkem {

inline constexpr std::uint16_t kQ = 3329;
inline constexpr std::size_t kN = 256;

// Coefficients in [0, q); wiped when destroyed, since most polynomials are secret.
struct Poly {
  std::array<std::uint16_t, kN> c{};
  Poly() = default;
  Poly(const Poly&) = default;
  Poly& operator=(const Poly&) = default;
  ~Poly();
};

Poly add(const Poly& a, const Poly& b);
Poly sub(const Poly& a, const Poly& b);
void ntt(Poly& f);
void ntt_inverse(Poly& f);
// The sum of the products a[i] × b[i] in the NTT domain, for at most kMaxDotTerms terms.
inline constexpr std::size_t kMaxDotTerms = 4;
Poly dot_ntt(std::span<const Poly> a, std::span<const Poly> b);

// ByteEncode_d and ByteDecode_d for d < 12 (32 * d bytes).
void encode(const Poly& f, unsigned d, std::span<std::uint8_t> out);
Poly decode(ByteView in, unsigned d);
// ByteDecode_12 reduced mod q; `reduced` says whether every value already was below q.
Poly decode12(ByteView in, bool* reduced = nullptr);
void encode12(const Poly& f, std::span<std::uint8_t> out);

Poly compress(const Poly& f, unsigned d);
Poly decompress(const Poly& f, unsigned d);

// SampleNTT from the 34-byte seed rho || j || i (public data).
Poly sample_ntt(ByteView rho, std::uint8_t j, std::uint8_t i);
// SamplePolyCBD_2 over PRF_2(s, b) = SHAKE256(s || b, 128).
Poly sample_cbd2(ByteView seed, std::uint8_t b);

}  // namespace qv::crypto::mlkem
