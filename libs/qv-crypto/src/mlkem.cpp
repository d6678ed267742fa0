/*
 * Implements ML-KEM-768 key generation, encapsulation and decapsulation on top of the polynomial
 * routines and SHA-3. Key generation expands rho into the public matrix and sigma into the small
 * secret and error vectors, then packs all that decapsulation needs into one secret key.
 * Encapsulation derives both the shared secret and the encryption coins from a message and the
 * public key's hash, which makes the ciphertext a deterministic function of message and key.
 * Decapsulation depends on that: it decrypts, encrypts the result again and compares.
 */
#include "qv/crypto/mlkem.hpp"

#include "mlkem_internal.hpp"
#include "mlkem_poly.hpp"
#include "sha3.hpp"

namespace qv::crypto::mlkem {
namespace {

constexpr std::size_t kK = 3;
// Bits kept per coefficient of u and v after compression. A polynomial of 256 coefficients packs
// into 32 * d bytes: 320 for each entry of u, 128 for v.
constexpr unsigned kDu = 10;
constexpr unsigned kDv = 4;
constexpr std::size_t kPolyBytes = 384;
constexpr std::size_t kVectorBytes = kK * kPolyBytes;  // 1152
constexpr std::size_t kC1Bytes = kK * 32 * kDu;        // 960
constexpr std::size_t kC2Bytes = 32 * kDv;             // 128

using PolyVec = std::array<Poly, kK>;
using Matrix = std::array<PolyVec, kK>;

// A[i][j] = SampleNTT(rho || j || i), or its transpose, whose rows are A's columns.
Matrix expand_matrix(ByteView rho, bool transposed = false) {
  Matrix a;
  for (std::size_t i = 0; i < kK; ++i) {
    for (std::size_t j = 0; j < kK; ++j) {
      // sample_ntt takes the column before the row. With `transposed`, a[0][1] is sampled with
      // column 0 and row 1, which is A[1][0].
      const auto row = static_cast<std::uint8_t>(transposed ? j : i);
      const auto column = static_cast<std::uint8_t>(transposed ? i : j);
      a[i][j] = sample_ntt(rho, column, row);
    }
  }
  return a;
}

// `reduced`, when given, says whether every value already was below q.
PolyVec decode_vector(ByteView in, bool* reduced = nullptr) {
  PolyVec v;
  bool all_reduced = true;
  for (std::size_t i = 0; i < kK; ++i) {
    bool this_reduced = false;
    v[i] = decode12(in.subspan(i * kPolyBytes, kPolyBytes), &this_reduced);
    all_reduced = all_reduced && this_reduced;
  }
  if (reduced != nullptr) *reduced = all_reduced;
  return v;
}

void encode_vector(const PolyVec& v, std::span<std::uint8_t> out) {
  for (std::size_t i = 0; i < kK; ++i) encode12(v[i], out.subspan(i * kPolyBytes, kPolyBytes));
}

// K-PKE.Encrypt of the 32-byte message m under coins r, to the key's decoded t and its rho.
Ciphertext pke_encrypt(const PolyVec& t_hat, ByteView rho, ByteView m, ByteView r) {
  const auto a_transposed = expand_matrix(rho, true);

  std::uint8_t n = 0;
  PolyVec y, e1;
  // The counter keeps the seven draws from the same coins distinct: 0 to 2 for y, 3 to 5 for e1, 6
  // for e2. Another order would give ciphertexts that differ from those of other implementations.
  for (auto& p : y) p = sample_cbd2(r, n++);
  for (auto& p : e1) p = sample_cbd2(r, n++);
  Poly e2 = sample_cbd2(r, n);
  // Only y is transformed: e1 and e2 are added after ntt_inverse, in the ordinary domain.
  for (auto& p : y) ntt(p);

  Ciphertext c;
  std::span<std::uint8_t> out(c);
  for (std::size_t i = 0; i < kK; ++i) {
    Poly u = dot_ntt(a_transposed[i], y);
    ntt_inverse(u);
    u = add(u, e1[i]);
    encode(compress(u, kDu), kDu, out.subspan(i * 32 * kDu, 32 * kDu));
  }
  Poly v = dot_ntt(t_hat, y);
  ntt_inverse(v);
  // Each message bit becomes a coefficient as far from 0 as possible modulo q: 0 stays 0, and 1
  // becomes (3329 + 1) >> 1 = 1665.
  v = add(add(v, e2), decompress(decode(m, 1), 1));
  encode(compress(v, kDv), kDv, out.subspan(kC1Bytes, kC2Bytes));
  return c;
}

// K-PKE.Decrypt.
void pke_decrypt(ByteView dk_pke, ByteView c, std::span<std::uint8_t, 32> m) {
  // The secret vector is stored in the NTT domain, so only u needs the transform before the
  // product.
  auto s_hat = decode_vector(dk_pke);
  PolyVec u;
  for (std::size_t i = 0; i < kK; ++i) {
    u[i] = decompress(decode(c.subspan(i * 32 * kDu, 32 * kDu), kDu), kDu);
    ntt(u[i]);
  }
  Poly v = decompress(decode(c.subspan(kC1Bytes, kC2Bytes), kDv), kDv);
  Poly su = dot_ntt(s_hat, u);
  ntt_inverse(su);
  // Rounding to one bit removes the remaining noise: coefficients from 833 to 2496 give 1, those
  // nearer to 0 or q give 0.
  encode(compress(sub(v, su), 1), 1, m);
}

// (K, r) = G(m || H(ek)).
Secret<64> derive_key_and_coins(ByteView m, ByteView ek_hash) {
  Secret<64> out;
  sha3_512({m, ek_hash}, out.mut());
  return out;
}

}  // namespace

KeyPair keygen_from_rho_sigma(ByteView rho, ByteView sigma, const SecretKey32& z) {
  auto a = expand_matrix(rho);
  std::uint8_t n = 0;
  PolyVec s, e;
  for (auto& p : s) p = sample_cbd2(sigma, n++);
  for (auto& p : e) p = sample_cbd2(sigma, n++);
  for (auto& p : s) ntt(p);
  // The error is transformed too, unlike in encryption, because t stays in the NTT domain and is
  // stored that way.
  for (auto& p : e) ntt(p);

  KeyPair keys;
  std::span<std::uint8_t> ek(keys.public_key);
  for (std::size_t i = 0; i < kK; ++i) {
    Poly t = add(dot_ntt(a[i], s), e[i]);
    encode12(t, ek.subspan(i * kPolyBytes, kPolyBytes));
  }
  std::copy(rho.begin(), rho.end(), ek.begin() + kVectorBytes);

  // dk = dk_pke || ek || H(ek) || z
  std::span<std::uint8_t> dk(keys.secret_key.mut());
  encode_vector(s, dk.first(kVectorBytes));
  std::copy(ek.begin(), ek.end(), dk.begin() + kVectorBytes);
  // The hash of ek sits at offset 1152 + 1184 = 2336 and z follows at 2368. Decapsulate slices the
  // key at the same offsets, so the two must change together.
  sha3_256({ek}, dk.subspan<kVectorBytes + kPublicKeySize, 32>());
  std::copy(z.view().begin(), z.view().end(), dk.begin() + kVectorBytes + kPublicKeySize + 32);
  return keys;
}

KeyPair keygen(const SecretKey32& d, const SecretKey32& z) {
  // The parameter k is hashed after d, so the same seed gives unrelated keys under another
  // parameter set.
  const std::uint8_t k[1] = {static_cast<std::uint8_t>(kK)};
  Secret<64> rho_sigma;
  sha3_512({d.view(), k}, rho_sigma.mut());
  return keygen_from_rho_sigma(rho_sigma.view().first<32>(), rho_sigma.view().last<32>(), z);
}

std::expected<KeyPair, CryptoError> keygen_from_seed(ByteView seed) {
  if (seed.size() != kSeedSize) return std::unexpected(CryptoError::invalid_length(kSeedSize, seed.size()));
  // The seed is d followed by z, 32 bytes each.
  return keygen(SecretKey32(seed.first<32>()), SecretKey32(seed.last<32>()));
}

KeyPair generate(RandomSource& rng) {
  SecretKey32 d, z;
  // d is drawn before z; swapping the draws would change the keys obtained from a deterministic
  // source.
  rng.fill(d.mut());
  rng.fill(z.mut());
  return keygen(d, z);
}

std::expected<Encapsulation, CryptoError> encapsulate_with(ByteView public_key, const SecretKey32& m) {
  if (public_key.size() != kPublicKeySize) {
    return std::unexpected(CryptoError::invalid_length(kPublicKeySize, public_key.size()));
  }
  bool reduced = false;
  const auto t_hat = decode_vector(public_key.first(kVectorBytes), &reduced);
  // decode12 reduces its values anyway, so without this test a key encoding 3329 in place of 0
  // would pass as a second form of the same key.
  if (!reduced) return std::unexpected(CryptoError::kem_failure());
  Digest32 ek_hash;
  sha3_256({public_key}, ek_hash);
  auto key_and_coins = derive_key_and_coins(m.view(), ek_hash);
  Encapsulation out;
  out.ciphertext = pke_encrypt(t_hat, public_key.subspan(kVectorBytes, 32), m.view(), key_and_coins.view().last<32>());
  out.shared_secret = SharedSecret(key_and_coins.view().first<32>());
  return out;
}

std::expected<Encapsulation, CryptoError> encapsulate(ByteView public_key, RandomSource& rng) {
  SecretKey32 m;
  rng.fill(m.mut());
  return encapsulate_with(public_key, m);
}

// Wrong lengths and a damaged secret key return errors, but a ciphertext that fails the comparison
// does not: the caller receives a secret derived from z and the ciphertext, which will not match
// the sender's.
std::expected<SharedSecret, CryptoError> decapsulate(ByteView secret_key, ByteView ciphertext) {
  if (ciphertext.size() != kCiphertextSize) {
    return std::unexpected(CryptoError::invalid_length(kCiphertextSize, ciphertext.size()));
  }
  if (secret_key.size() != kSecretKeySize) {
    return std::unexpected(CryptoError::invalid_length(kSecretKeySize, secret_key.size()));
  }
  auto dk_pke = secret_key.first(kVectorBytes);
  auto ek = secret_key.subspan(kVectorBytes, kPublicKeySize);
  auto ek_hash = secret_key.subspan(kVectorBytes + kPublicKeySize, 32);
  auto z = secret_key.last(32);

  // The hash check is on key material the holder stored, not on the ciphertext, so the
  // branch reveals nothing about a decapsulation.
  Digest32 recomputed;
  sha3_256({ek}, recomputed);
  if (!equal_ct(recomputed, ek_hash)) return std::unexpected(CryptoError::kem_failure());

  SecretKey32 m;
  pke_decrypt(dk_pke, ciphertext, m.mut());
  auto key_and_coins = derive_key_and_coins(m.view(), ek_hash);
  SharedSecret rejection;
  // Computed whether or not it will be used, so the work done does not depend on the comparison's
  // outcome.
  shake256({z, ciphertext}, rejection.mut());
  auto again = pke_encrypt(decode_vector(ek.first(kVectorBytes)), ek.subspan(kVectorBytes, 32), m.view(),
                           key_and_coins.view().last<32>());

  // Constant-time select: mask is 0xff when the ciphertexts match, 0 otherwise.
  std::uint32_t diff = 0;
  for (std::size_t i = 0; i < kCiphertextSize; ++i) diff |= static_cast<std::uint32_t>(again[i] ^ ciphertext[i]);
  // diff is at most 0xff. For 0 the subtraction wraps to 0xffffffff, whose shifted low byte is
  // 0xff; for 1 to 255 the shift leaves 0.
  auto mask = static_cast<std::uint8_t>((diff - 1) >> 8);
  SharedSecret out;
  auto accepted = key_and_coins.view().first<32>();
  for (std::size_t i = 0; i < kSharedSecretSize; ++i) {
    out.mut()[i] = static_cast<std::uint8_t>((accepted[i] & mask) | (rejection.view()[i] & ~mask));
  }
  return out;
}

}  // namespace qv::crypto::mlkem
