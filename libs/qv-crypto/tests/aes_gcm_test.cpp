/*
 * Checks AES-128-GCM sealing and opening against the Wycheproof vectors, then two properties
 * directly: input too short for a tag is refused, and the associated data is authenticated.
 * Refusals of malformed or forged input must be reported as DecryptionFailed.
 */
#include <gtest/gtest.h>

#include "qv/crypto/aes_gcm.hpp"
#include "qv/test/vectors.hpp"

namespace qv::crypto {
namespace {

// The interface fixes a 16-byte key and a 12-byte nonce; the groups with other key or IV
// sizes cannot be expressed through it and are not run.
TEST(AesGcm, Wycheproof128BitKeys96BitNonces) {
  auto file = test::read_json("vectors/wycheproof/aes_gcm_test.json");
  for (const auto& group : file["testGroups"]) {
    // The file gives sizes in bits: 128 and 96 are the 16 and 12 bytes asserted below.
    if (group["keySize"] != 128 || group["ivSize"] != 96 || group["tagSize"] != 128) continue;
    for (const auto& t : group["tests"]) {
      SCOPED_TRACE(testing::Message() << "tcId " << t["tcId"]);
      auto key = test::hex(t["key"]);
      auto iv = test::hex(t["iv"]);
      ASSERT_EQ(key.size(), 16u);
      ASSERT_EQ(iv.size(), 12u);
      Nonce12 nonce;
      std::copy(iv.begin(), iv.end(), nonce.begin());
      std::span<const std::uint8_t, 16> k(key.data(), 16);
      auto aad = test::hex(t["aad"]);
      auto msg = test::hex(t["msg"]);
      auto sealed = test::hex(t["ct"]);
      auto tag = test::hex(t["tag"]);
      // The vectors keep ciphertext and tag apart, while the interface takes and returns them
      // joined, tag last.
      sealed.insert(sealed.end(), tag.begin(), tag.end());

      auto opened = aes128_gcm_open(k, nonce, aad, sealed);
      if (t["result"] == "invalid") {
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().kind, CryptoError::Kind::DecryptionFailed);
      } else {
        // Any result other than "invalid" must open. With key and nonce fixed GCM is
        // deterministic, so sealing must reproduce the vector byte for byte.
        ASSERT_TRUE(opened);
        EXPECT_EQ(*opened, msg);
        EXPECT_EQ(aes128_gcm_seal(k, nonce, aad, msg), sealed);
      }
    }
  }
}

TEST(AesGcm, RefusesInputShorterThanTag) {
  std::array<std::uint8_t, 16> key{};
  Nonce12 nonce{};
  // The tag takes 16 bytes, so 15 is the longest input that cannot hold one.
  for (std::size_t n : {0u, 1u, 15u}) {
    Bytes sealed(n, 0);
    auto opened = aes128_gcm_open(key, nonce, {}, sealed);
    ASSERT_FALSE(opened) << n;
    EXPECT_EQ(opened.error().kind, CryptoError::Kind::DecryptionFailed);
  }
}

TEST(AesGcm, AadIsBound) {
  std::array<std::uint8_t, 16> key{1};
  Nonce12 nonce{2};
  auto sealed = aes128_gcm_seal(key, nonce, as_bytes("a"), as_bytes("testo"));
  EXPECT_TRUE(aes128_gcm_open(key, nonce, as_bytes("a"), sealed));
  // Same key, nonce and ciphertext: only the associated data differs, so the tag check alone can
  // refuse it.
  EXPECT_FALSE(aes128_gcm_open(key, nonce, as_bytes("b"), sealed));
}

}  // namespace
}  // namespace qv::crypto
