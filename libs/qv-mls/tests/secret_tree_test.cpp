/*
 * Checks the keys and nonces a SecretTree derives against the MLS vectors, then how it treats
 * generations that are too far ahead, late or already used, and leaves that do not exist. The
 * vector test compares values as hex text. The tests after it share a fixture that holds a
 * four-leaf tree with small limits and is built anew for each test, so they start with unused
 * ratchets. Within one test the order of calls matters, because asking for a generation moves that
 * ratchet forward.
 */
#include <gtest/gtest.h>

#include "qv/crypto/hex.hpp"
#include "qv/mls/secret_tree.hpp"
#include "qv/test/vectors.hpp"
#include "vector_values.hpp"

namespace qv::mls {
namespace {

using test_values::secret_of;

TEST(SecretTree, MatchesEveryVectorOfSuiteOne) {
  for (const auto& c : test::read_json("vectors/mls/secret-tree.json")) {
    // The other suites hash, sign or encrypt with primitives this library does not offer.
    if (c["cipher_suite"] != kCipherSuite) continue;
    const auto& sd = c["sender_data"];
    const auto sample = test::hex(sd["ciphertext"].get<std::string>());
    const auto sender_data_secret = test::hex(sd["sender_data_secret"].get<std::string>());
    // The sample is the start of the ciphertext, at most kHashSize bytes. Taking the minimum first
    // keeps the call to first() in range when a ciphertext is shorter than that.
    const auto sample_view = ByteView(sample).first(std::min(sample.size(), kHashSize));
    EXPECT_EQ(to_hex(expand_with_label<kAeadKeySize>(sender_data_secret, as_bytes("key"), sample_view)->view()),
              sd["key"].get<std::string>());
    EXPECT_EQ(to_hex(expand_with_label<kAeadNonceSize>(sender_data_secret, as_bytes("nonce"), sample_view)->view()),
              sd["nonce"].get<std::string>());

    const auto& leaves = c["leaves"];
    SecretTree tree(secret_of(c["encryption_secret"]), static_cast<std::uint32_t>(leaves.size()));
    for (std::uint32_t leaf = 0; leaf < leaves.size(); ++leaf) {
      for (const auto& g : leaves[leaf]) {
        const auto generation = g["generation"].get<std::uint32_t>();
        SCOPED_TRACE(testing::Message() << leaves.size() << " leaves, leaf " << leaf << " generation " << generation);
        // Both ratchets are asked for the same generation of the same leaf, so a mix-up between
        // them would show as a wrong key.
        auto handshake = tree.key_for(leaf, RatchetType::Handshake, generation);
        auto application = tree.key_for(leaf, RatchetType::Application, generation);
        ASSERT_TRUE(handshake);
        ASSERT_TRUE(application);
        EXPECT_EQ(to_hex(handshake->key.view()), g["handshake_key"].get<std::string>());
        EXPECT_EQ(to_hex(handshake->nonce), g["handshake_nonce"].get<std::string>());
        EXPECT_EQ(to_hex(application->key.view()), g["application_key"].get<std::string>());
        EXPECT_EQ(to_hex(application->nonce), g["application_nonce"].get<std::string>());
      }
    }
  }
}

class SecretTreeLimitsTest : public ::testing::Test {
 protected:
  // Four leaves, so valid indexes are 0 to 3. Keys stay available up to 5 generations behind the
  // newest one, and a request may reach at most 10 past the next expected one.
  SecretTree tree_{HashSecret(Key32{7}), 4, SecretTreeLimits{5, 10}};
};

TEST_F(SecretTreeLimitsTest, SendingKeysFollowEachOtherAndMatchReceiving) {
  // Built from the same secret and limits as tree_, so equal keys below show that next_key and
  // key_for walk the same ratchet.
  SecretTree receiver(HashSecret(Key32{7}), 4, SecretTreeLimits{5, 10});
  for (std::uint32_t g = 0; g < 3; ++g) {
    auto sent = tree_.next_key(2, RatchetType::Application);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->generation, g);
    auto received = receiver.key_for(2, RatchetType::Application, g);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->key, sent->key);
    EXPECT_EQ(received->nonce, sent->nonce);
  }
  // The two ratchets of a leaf are independent.
  auto handshake = tree_.next_key(2, RatchetType::Handshake);
  ASSERT_TRUE(handshake);
  EXPECT_EQ(handshake->generation, 0u);
}

TEST_F(SecretTreeLimitsTest, ForwardDistanceIsBounded) {
  // Starts at generation 0, so the distance is 10, just allowed. The next expected generation is
  // then 11, which is why 21 is accepted at the end.
  EXPECT_TRUE(tree_.key_for(0, RatchetType::Application, 10));
  // Leaf 1 is still at generation 0, so 11 is one step past the limit.
  auto too_far = tree_.key_for(1, RatchetType::Application, 11);
  ASSERT_FALSE(too_far);
  EXPECT_EQ(too_far.error(), MlsError::generation_too_far(11, 10));
  // The distance counts from the next expected generation.
  EXPECT_TRUE(tree_.key_for(0, RatchetType::Application, 21));
}

TEST_F(SecretTreeLimitsTest, OutOfOrderKeysLiveInTheWindowOnly) {
  ASSERT_TRUE(tree_.key_for(0, RatchetType::Application, 8));
  tree_.consume(0, RatchetType::Application, 8);
  // Generations 3 to 7 are within 5 of 8 and still there; 2 and older are gone.
  for (std::uint32_t g = 3; g < 8; ++g) EXPECT_TRUE(tree_.key_for(0, RatchetType::Application, g)) << g;
  auto old = tree_.key_for(0, RatchetType::Application, 2);
  ASSERT_FALSE(old);
  EXPECT_EQ(old.error().kind, MlsError::Kind::GenerationTooOld);
  // Generation 8 is still inside the window, so the error tells a used key from one that has
  // become too old.
  auto used = tree_.key_for(0, RatchetType::Application, 8);
  ASSERT_FALSE(used);
  EXPECT_EQ(used.error().kind, MlsError::Kind::GenerationConsumed);
}

TEST_F(SecretTreeLimitsTest, KeyStaysUntilConsumed) {
  auto first = tree_.key_for(3, RatchetType::Handshake, 4);
  auto again = tree_.key_for(3, RatchetType::Handshake, 4);
  ASSERT_TRUE(first);
  ASSERT_TRUE(again);
  EXPECT_EQ(first->key, again->key);
  tree_.consume(3, RatchetType::Handshake, 4);
  // The same request worked twice before consume(), so only that call can have removed the key.
  EXPECT_FALSE(tree_.key_for(3, RatchetType::Handshake, 4));
}

TEST_F(SecretTreeLimitsTest, LeavesOutsideTheTreeAreRefused) {
  auto out = tree_.key_for(4, RatchetType::Application, 0);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind, MlsError::Kind::InvalidSender);
  EXPECT_FALSE(tree_.next_key(4, RatchetType::Application));
}

}  // namespace
}  // namespace qv::mls
