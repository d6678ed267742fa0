/*
 * Checks how Ed25519 public keys are accepted, how signatures are verified and how seeds sign,
 * mostly with hand-made encodings that a lenient decoder would let through. A fixed seed yields
 * one good key, message and signature, and the tests spoil one part at a time and compare the
 * exact error returned. The special points, kept as file constants, serve both as keys and as the
 * R half of signatures. libsodium's point addition builds further keys and shows where its own
 * decoding is looser. The last tests compare a reusable seed with a bare one, and check the slice
 * conversion at its length limits.
 */
#include <gtest/gtest.h>

#include <sodium.h>

#include <string>

#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/keys.hpp"
#include "qv/crypto/signature.hpp"

namespace qv::crypto {
namespace {

// The result is dereferenced unchecked, so the text must be valid hex for exactly 32 bytes. The
// constants below call this during static initialisation, before any test runs.
Key32 key_hex(std::string_view text) { return *from_hex_fixed<32>(text); }

// The identity point, and a point of order 8.
const Key32 kIdentity = key_hex("0100000000000000000000000000000000000000000000000000000000000000");
const Key32 kOrder8 = key_hex("c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a");
// y = 2 is not the y of any curve point.
const Key32 kOffCurve = key_hex("0200000000000000000000000000000000000000000000000000000000000000");
// y = p + 3: the point with y = 3 (not of small order) written without reduction.
const Key32 kNonCanonical = key_hex("f0ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
// The identity with the sign bit of x set, although x is 0.
const Key32 kNegativeZero = key_hex("0100000000000000000000000000000000000000000000000000000000000080");

// The three parts verify together as they come from sample(); a test copies them and changes one.
struct Signed {
  Key32 key;
  Bytes message;
  Sig64 signature;
};

// Ed25519 signing is deterministic, so repeated calls give the same triple and tests need not
// share one.
Signed sample() {
  SecretKey32 seed(*from_hex_fixed<32>("9d68b2611d09c6f951f6cec145ff2f35cd9047342d34e1508eb9f3485dc22c1f"));
  Bytes message = to_bytes("messaggio firmato");
  return {ed25519_public_from_seed(seed), message, ed25519_sign(seed, message)};
}

// Adds the group order L to the scalar half of a signature (no overflow for these values).
Sig64 scalar_plus_order(Sig64 sig) {
  // L is stored lowest byte first, as the scalar half is: the final 0x10 at index 31 stands for
  // 2^252. Adding L leaves the scalar the same modulo the order, so the curve equation still holds
  // and only a range check on the scalar can refuse the result.
  static constexpr std::uint8_t kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                              0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                              0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
  unsigned carry = 0;
  for (std::size_t i = 0; i < 32; ++i) {
    // At most 255 + 255 + 1 = 511, so the carry is 0 or 1. For example 0x20 + 0xed = 0x10d stores
    // 0x0d and carries 1.
    unsigned sum = sig[32 + i] + kOrder[i] + carry;
    sig[32 + i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
  return sig;
}

TEST(VerifyingKey, RefusesWrongLengthAndBadPoints) {
  auto good = sample().key;
  struct Case {
    std::string name;
    Bytes bytes;
    CryptoError error;
  };
  // A wrong length is reported with the size received, while 32 bytes that make a bad point give
  // the key material error.
  const Case cases[] = {
      {"31 bytes", Bytes(good.begin(), good.end() - 1), CryptoError::invalid_length(32, 31)},
      {"33 bytes", [&] { Bytes b(good.begin(), good.end()); b.push_back(0); return b; }(),
       CryptoError::invalid_length(32, 33)},
      {"empty", {}, CryptoError::invalid_length(32, 0)},
      {"identity", Bytes(kIdentity.begin(), kIdentity.end()), CryptoError::invalid_key_material()},
      {"order 8", Bytes(kOrder8.begin(), kOrder8.end()), CryptoError::invalid_key_material()},
      {"off the curve", Bytes(kOffCurve.begin(), kOffCurve.end()), CryptoError::invalid_key_material()},
      {"not reduced", Bytes(kNonCanonical.begin(), kNonCanonical.end()), CryptoError::invalid_key_material()},
      {"negative zero", Bytes(kNegativeZero.begin(), kNegativeZero.end()), CryptoError::invalid_key_material()},
  };
  for (const auto& c : cases) {
    auto result = verifying_key_from_bytes(c.bytes);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
  // The good key must come back byte for byte, which also rules out a check that refuses
  // everything.
  auto accepted = verifying_key_from_bytes(good);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(*accepted, good);
}

TEST(VerifyingKey, RefusesEveryPointOfSmallOrderAcceptsTheirSumsWithAKey) {
  auto key = sample().key;
  Key32 torsion = kOrder8;
  // On entry torsion is multiple times kOrder8, so pass 8 tests the identity. The eighth addition
  // gives nine times the point, which must equal the point itself; the check after the loop
  // confirms that the cycle closed.
  for (int multiple = 1; multiple <= 8; ++multiple) {
    SCOPED_TRACE(multiple);
    EXPECT_EQ(verifying_key_from_bytes(torsion).error(), CryptoError::invalid_key_material());
    // The same point gives a different error here: verification can decode it, so it reports a bad
    // signature rather than bad key material.
    EXPECT_EQ(verify_signature(torsion, {}, Sig64{}).error(), CryptoError::invalid_signature());
    Key32 mixed;
    ASSERT_EQ(crypto_core_ed25519_add(mixed.data(), key.data(), torsion.data()), 0);
    EXPECT_TRUE(verifying_key_from_bytes(mixed));
    Key32 next;
    ASSERT_EQ(crypto_core_ed25519_add(next.data(), torsion.data(), kOrder8.data()), 0);
    torsion = next;
  }
  EXPECT_EQ(torsion, kOrder8);
}

// Where libsodium's own answer differs from the strict rule, the rule wins.
TEST(VerifyingKey, StrictRuleOverLibsodium) {
  // Scratch output: only the return code matters, where 0 means libsodium decoded both operands.
  Key32 sum;
  // libsodium's decoder reads y without reducing it and takes the point with y = 3.
  EXPECT_EQ(crypto_core_ed25519_add(sum.data(), kNonCanonical.data(), kIdentity.data()), 0);
  EXPECT_FALSE(verifying_key_from_bytes(kNonCanonical));

  // A key with a torsion component is not of small order: accepted, though libsodium's
  // point check asks for the prime-order subgroup.
  auto key = sample().key;
  Key32 mixed;
  ASSERT_EQ(crypto_core_ed25519_add(mixed.data(), key.data(), kOrder8.data()), 0);
  // Here 0 means refused, unlike the addition above, where 0 means success.
  EXPECT_EQ(crypto_core_ed25519_is_valid_point(mixed.data()), 0);
  EXPECT_TRUE(verifying_key_from_bytes(mixed));

  // x = 0 with the sign bit set does not decode; libsodium's decoder ignores the bit.
  EXPECT_EQ(crypto_core_ed25519_add(sum.data(), kNegativeZero.data(), kIdentity.data()), 0);
  // The zero signature has an R with y = 0, itself of small order, so this error shows that the
  // key's failure to decode takes precedence.
  EXPECT_EQ(verify_signature(kNegativeZero, {}, Sig64{}).error(), CryptoError::invalid_key_material());
}

TEST(VerifySignature, StrictRules) {
  auto s = sample();
  // R fills the first 32 bytes and the scalar the last 32, so copying a key-sized encoding to the
  // front replaces R and leaves the scalar intact.
  Sig64 small_r = s.signature;
  std::copy(kOrder8.begin(), kOrder8.end(), small_r.begin());
  Sig64 r_off_curve = s.signature;
  std::copy(kOffCurve.begin(), kOffCurve.end(), r_off_curve.begin());
  Sig64 r_not_reduced = s.signature;
  std::copy(kNonCanonical.begin(), kNonCanonical.end(), r_not_reduced.begin());
  Sig64 flipped = s.signature;
  flipped[0] ^= 1;
  Bytes other_message = s.message;
  other_message.push_back('!');

  struct Case {
    std::string name;
    Key32 key;
    Bytes message;
    Sig64 signature;
    // Empty means the signature must verify.
    std::optional<CryptoError> error;
  };
  // A key that does not decode gives the key material error; one that decodes but has small order
  // gives the signature error, as does any fault in R, the scalar or the message.
  const Case cases[] = {
      {"valid", s.key, s.message, s.signature, std::nullopt},
      {"scalar plus the order", s.key, s.message, scalar_plus_order(s.signature), CryptoError::invalid_signature()},
      {"R of small order", s.key, s.message, small_r, CryptoError::invalid_signature()},
      {"R altered", s.key, s.message, flipped, CryptoError::invalid_signature()},
      {"R off the curve", s.key, s.message, r_off_curve, CryptoError::invalid_signature()},
      {"R not reduced", s.key, s.message, r_not_reduced, CryptoError::invalid_signature()},
      {"key with x = 0 and its sign bit", kNegativeZero, s.message, s.signature, CryptoError::invalid_key_material()},
      {"other message", s.key, other_message, s.signature, CryptoError::invalid_signature()},
      {"key of small order", kOrder8, s.message, s.signature, CryptoError::invalid_signature()},
      {"identity key", kIdentity, s.message, s.signature, CryptoError::invalid_signature()},
      {"key off the curve", kOffCurve, s.message, s.signature, CryptoError::invalid_key_material()},
      {"key not reduced", kNonCanonical, s.message, s.signature, CryptoError::invalid_key_material()},
  };
  for (const auto& c : cases) {
    auto result = verify_signature(c.key, c.message, c.signature);
    if (!c.error) {
      EXPECT_TRUE(result) << c.name;
      // A success holds no error to compare.
      continue;
    }
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), *c.error) << c.name;
  }
}

// The RFC 8032 test 1 key and the empty message; a kept expansion must sign as the seed does,
// follow a reassignment, and go with a move.
TEST(SigningSeed, SignsAsTheBareSeedThroughAssignmentAndMove) {
  const SecretKey32 first(*from_hex_fixed<32>("9d68b2611d09c6f951f6cec145ff2f35cd9047342d34e1508eb9f3485dc22c1f"));
  const SecretKey32 second(std::array<std::uint8_t, 32>{7});
  const Bytes message = to_bytes("messaggio firmato");
  // The seed signs twice before it is reassigned, so anything kept from the first signature is put
  // to use in the second.
  SigningSeed seed = first;
  EXPECT_EQ(to_hex(ed25519_public_from_seed(seed)),
            "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  EXPECT_EQ(ed25519_sign(seed, {}),
            *from_hex_fixed<64>("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
                                "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"));
  EXPECT_EQ(ed25519_sign(seed, message), ed25519_sign(first, message));

  // An expansion left over from the first seed would show here as a signature that differs from
  // the second seed's.
  seed = second;
  EXPECT_EQ(ed25519_public_from_seed(seed), ed25519_public_from_seed(second));
  EXPECT_EQ(ed25519_sign(seed, message), ed25519_sign(second, message));

  SigningSeed moved = std::move(seed);
  EXPECT_EQ(ed25519_sign(moved, message), ed25519_sign(second, message));
  EXPECT_EQ(moved, second);
  // A seed never given a value must still sign, exactly as a default-built key does.
  EXPECT_EQ(ed25519_sign(SigningSeed(), message), ed25519_sign(SecretKey32(), message));
}

TEST(Key32FromSlice, CopiesExactlyThirtyTwoBytes) {
  Bytes bytes(32);
  // Distinct bytes 0 to 31 make a swapped, repeated or dropped byte visible.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  auto key = key32_from_slice(bytes);
  ASSERT_TRUE(key);
  EXPECT_EQ(Bytes(key->begin(), key->end()), bytes);
  // Empty input and one byte either side of 32: nothing is padded or cut, and the error carries
  // the length received.
  for (std::size_t length : {0u, 31u, 33u}) {
    auto result = key32_from_slice(Bytes(length));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), CryptoError::invalid_length(32, length));
  }
}

}  // namespace
}  // namespace qv::crypto
