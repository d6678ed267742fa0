#include "mlkem_poly.hpp"

#include "qv/crypto/invariant.hpp"
#include "qv/crypto/secret.hpp"
#include "sha3.hpp"

namespace qv::crypto::mlkem {
namespace {

// floor(2^32 / q): a * kBarrett >> 32 is floor(a / q) or one less for every 32-bit a.
constexpr std::uint64_t kBarrett = 1290167;

// x - q when x >= q, for x < 2q, without a branch.
constexpr std::uint16_t reduce_once(std::uint32_t x) {
  std::int32_t r = static_cast<std::int32_t>(x) - kQ;
  r += (r >> 31) & kQ;
  return static_cast<std::uint16_t>(r);
}

// floor(a / q) and a mod q without a division instruction.
constexpr std::uint32_t divide_q(std::uint32_t a) {
  auto t = static_cast<std::uint32_t>((a * kBarrett) >> 32);
  std::uint32_t r = a - t * kQ;
  // r is in [0, 2q): add one when r >= q.
  t += static_cast<std::uint32_t>((static_cast<std::int32_t>(kQ - 1 - r)) >> 31) & 1u;
  return t;
}

constexpr std::uint16_t reduce(std::uint32_t a) {
  auto t = static_cast<std::uint32_t>((a * kBarrett) >> 32);
  return reduce_once(a - t * kQ);
}

constexpr std::uint16_t mul(std::uint16_t a, std::uint16_t b) {
  return reduce(static_cast<std::uint32_t>(a) * b);
}

constexpr std::uint16_t power17(unsigned e) {
  std::uint16_t r = 1;
  for (unsigned i = 0; i < e; ++i) r = mul(r, 17);
  return r;
}

constexpr unsigned bit_reverse7(unsigned i) {
  unsigned r = 0;
  for (unsigned b = 0; b < 7; ++b) r |= ((i >> b) & 1u) << (6 - b);
  return r;
}

// The twiddle factors are indexed by position only, never by secret data.
constexpr auto kZetas = [] {
  std::array<std::uint16_t, 128> z{};
  for (unsigned i = 0; i < 128; ++i) z[i] = power17(bit_reverse7(i));
  return z;
}();

constexpr auto kGammas = [] {
  std::array<std::uint16_t, 128> g{};
  for (unsigned i = 0; i < 128; ++i) g[i] = power17(2 * bit_reverse7(i) + 1);
  return g;
}();

// 128^-1 mod q.
constexpr std::uint16_t kInverse128 = 3303;

}  // namespace

Poly::~Poly() { secure_wipe(c.data(), sizeof c); }

Poly add(const Poly& a, const Poly& b) {
  Poly r;
  for (std::size_t i = 0; i < kN; ++i) r.c[i] = reduce_once(static_cast<std::uint32_t>(a.c[i]) + b.c[i]);
  return r;
}

Poly sub(const Poly& a, const Poly& b) {
  Poly r;
  for (std::size_t i = 0; i < kN; ++i) r.c[i] = reduce_once(static_cast<std::uint32_t>(a.c[i]) + kQ - b.c[i]);
  return r;
}

void ntt(Poly& f) {
  // Lazy reduction: each of the seven layers adds less than q to a coefficient, so they stay
  // below 8q, well inside 16 bits, and are reduced once at the end; the product with a twiddle
  // factor is reduced in full, whatever its input.
  std::size_t k = 1;
  for (std::size_t len = 128; len >= 2; len /= 2) {
    for (std::size_t start = 0; start < kN; start += 2 * len) {
      const auto zeta = kZetas[k++];
      for (std::size_t j = start; j < start + len; ++j) {
        const auto t = mul(zeta, f.c[j + len]);
        f.c[j + len] = static_cast<std::uint16_t>(f.c[j] + kQ - t);
        f.c[j] = static_cast<std::uint16_t>(f.c[j] + t);
      }
    }
  }
  for (auto& x : f.c) x = reduce(x);
}

void ntt_inverse(Poly& f) {
  std::size_t k = 127;
  for (std::size_t len = 2; len <= 128; len *= 2) {
    for (std::size_t start = 0; start < kN; start += 2 * len) {
      auto zeta = kZetas[k--];
      for (std::size_t j = start; j < start + len; ++j) {
        auto t = f.c[j];
        f.c[j] = reduce_once(static_cast<std::uint32_t>(t) + f.c[j + len]);
        // Below 2q: the product with the twiddle factor is reduced in full.
        f.c[j + len] = mul(zeta, static_cast<std::uint16_t>(f.c[j + len] + kQ - t));
      }
    }
  }
  for (auto& x : f.c) x = mul(x, kInverse128);
}

Poly dot_ntt(std::span<const Poly> a, std::span<const Poly> b) {
  // Sums reduced once: each term stays below 2q^2, so kMaxDotTerms of them stay inside 32 bits.
  static_assert(kMaxDotTerms * 2ull * kQ * kQ < (1ull << 32));
  if (a.size() != b.size() || a.size() > kMaxDotTerms) broken_invariant("ML-KEM: prodotto scalare fuori misura");
  Poly r;
  for (std::size_t i = 0; i < 128; ++i) {
    std::uint32_t even = 0;
    std::uint32_t odd = 0;
    for (std::size_t t = 0; t < a.size(); ++t) {
      const std::uint32_t a0 = a[t].c[2 * i], a1 = a[t].c[2 * i + 1], b0 = b[t].c[2 * i], b1 = b[t].c[2 * i + 1];
      even += a0 * b0 + static_cast<std::uint32_t>(reduce(a1 * b1)) * kGammas[i];
      odd += a0 * b1 + a1 * b0;
    }
    r.c[2 * i] = reduce(even);
    r.c[2 * i + 1] = reduce(odd);
  }
  return r;
}

void encode(const Poly& f, unsigned d, std::span<std::uint8_t> out) {
  std::uint32_t acc = 0;
  unsigned bits = 0;
  std::size_t o = 0;
  for (auto x : f.c) {
    acc |= static_cast<std::uint32_t>(x) << bits;
    bits += d;
    while (bits >= 8) {
      out[o++] = static_cast<std::uint8_t>(acc);
      acc >>= 8;
      bits -= 8;
    }
  }
}

void encode12(const Poly& f, std::span<std::uint8_t> out) { encode(f, 12, out); }

Poly decode(ByteView in, unsigned d) {
  Poly f;
  std::uint32_t acc = 0;
  unsigned bits = 0;
  std::size_t i = 0;
  std::uint32_t mask = (1u << d) - 1;
  for (auto byte : in) {
    acc |= static_cast<std::uint32_t>(byte) << bits;
    bits += 8;
    while (bits >= d) {
      f.c[i++] = static_cast<std::uint16_t>(acc & mask);
      acc >>= d;
      bits -= d;
    }
  }
  return f;
}

Poly decode12(ByteView in, bool* reduced) {
  Poly f = decode(in, 12);
  // Collected without branching: the decapsulation key passes through here too.
  std::uint32_t over = 0;
  for (auto& x : f.c) {
    over |= static_cast<std::uint32_t>(static_cast<std::int32_t>(kQ - 1 - x) >> 31);
    x = reduce_once(x);
  }
  if (reduced != nullptr) *reduced = over == 0;
  return f;
}

Poly compress(const Poly& f, unsigned d) {
  Poly r;
  std::uint32_t mask = (1u << d) - 1;
  for (std::size_t i = 0; i < kN; ++i) {
    r.c[i] = static_cast<std::uint16_t>(divide_q((static_cast<std::uint32_t>(f.c[i]) << d) + kQ / 2) & mask);
  }
  return r;
}

Poly decompress(const Poly& f, unsigned d) {
  Poly r;
  for (std::size_t i = 0; i < kN; ++i) {
    r.c[i] = static_cast<std::uint16_t>((static_cast<std::uint32_t>(f.c[i]) * kQ + (1u << (d - 1))) >> d);
  }
  return r;
}

Poly sample_ntt(ByteView rho, std::uint8_t j, std::uint8_t i) {
  const std::uint8_t index[2] = {j, i};
  Poly a;
  // Three SHAKE128 blocks suffice almost always; an unlucky seed reads a longer output,
  // of which the bytes already used are the start.
  for (std::size_t length = 3 * 168;; length *= 2) {
    Bytes stream(length);
    shake128({rho, index}, stream);
    std::size_t n = 0;
    for (std::size_t pos = 0; pos + 3 <= length && n < kN; pos += 3) {
      std::uint16_t d1 = static_cast<std::uint16_t>(stream[pos] | ((stream[pos + 1] & 0x0f) << 8));
      std::uint16_t d2 = static_cast<std::uint16_t>((stream[pos + 1] >> 4) | (stream[pos + 2] << 4));
      if (d1 < kQ) a.c[n++] = d1;
      if (d2 < kQ && n < kN) a.c[n++] = d2;
    }
    if (n == kN) return a;
  }
}

Poly sample_cbd2(ByteView seed, std::uint8_t b) {
  std::array<std::uint8_t, 128> stream;
  const std::uint8_t nonce[1] = {b};
  shake256({seed, nonce}, stream);
  Poly f;
  for (std::size_t w = 0; w < 32; ++w) {
    std::uint32_t t = static_cast<std::uint32_t>(stream[4 * w]) | (static_cast<std::uint32_t>(stream[4 * w + 1]) << 8) |
                      (static_cast<std::uint32_t>(stream[4 * w + 2]) << 16) |
                      (static_cast<std::uint32_t>(stream[4 * w + 3]) << 24);
    std::uint32_t pairs = (t & 0x55555555u) + ((t >> 1) & 0x55555555u);
    for (std::size_t k = 0; k < 8; ++k) {
      std::uint32_t x = (pairs >> (4 * k)) & 3u;
      std::uint32_t y = (pairs >> (4 * k + 2)) & 3u;
      f.c[8 * w + k] = reduce_once(x + kQ - y);
    }
  }
  secure_wipe(stream.data(), stream.size());
  return f;
}

}  // namespace qv::crypto::mlkem
