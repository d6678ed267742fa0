/*
 * Checks the confirmation tag and the two transcript hashes of a commit against the MLS vectors,
 * and that content which is not a tagged commit is refused. Each vector is decoded, its tag is
 * verified with the given key, and then the hashes are computed from the interim hash before the
 * commit.
 */
#include <gtest/gtest.h>

#include "qv/crypto/hex.hpp"
#include "qv/mls/transcript.hpp"
#include "qv/test/vectors.hpp"

namespace qv::mls {
namespace {

TEST(TranscriptHashes, MatchEveryVectorOfSuiteOne) {
  bool seen = false;
  for (const auto& c : test::read_json("vectors/mls/transcript-hashes.json")) {
    // The other suites hash, sign or encrypt with primitives this library does not offer.
    if (c["cipher_suite"] != kCipherSuite) continue;
    // Without this flag the test would also pass if the file had no vector of this suite.
    seen = true;
    const auto bytes = test::hex(c["authenticated_content"].get<std::string>());
    auto content = tls::decode<AuthenticatedContent>(bytes);
    ASSERT_TRUE(content) << content.error().text();
    EXPECT_EQ(*tls::encode(*content), bytes);
    ASSERT_EQ(content_type(content->content.content), ContentType::Commit);
    ASSERT_TRUE(content->auth.confirmation_tag);

    const auto confirmed_after = test::hex(c["confirmed_transcript_hash_after"].get<std::string>());
    const auto confirmation_key = test::hex(c["confirmation_key"].get<std::string>());
    // The tag is checked over the confirmed hash that already includes this commit, not the one
    // before it.
    EXPECT_TRUE(verify_confirmation_tag(confirmation_key, confirmed_after, *content->auth.confirmation_tag));
    auto other_key = confirmation_key;
    // One changed bit in the key must be enough to make the same tag fail.
    other_key[0] ^= 1;
    EXPECT_FALSE(verify_confirmation_tag(other_key, confirmed_after, *content->auth.confirmation_tag));

    auto hashes = next_transcript_hashes(test::hex(c["interim_transcript_hash_before"].get<std::string>()), *content);
    ASSERT_TRUE(hashes);
    EXPECT_EQ(to_hex(hashes->confirmed), c["confirmed_transcript_hash_after"].get<std::string>());
    EXPECT_EQ(to_hex(hashes->interim), c["interim_transcript_hash_after"].get<std::string>());
  }
  EXPECT_TRUE(seen);
}

TEST(TranscriptHashes, OnlyCommitsWithATagAreHashed) {
  AuthenticatedContent application;
  application.content.content = ApplicationContent{Bytes{1}};
  // Fails for the content type; the second case below is a commit and fails for its absent tag.
  EXPECT_FALSE(next_transcript_hashes(Bytes(32, 0), application));
  AuthenticatedContent untagged;
  untagged.content.content = CommitContent{};
  EXPECT_FALSE(next_transcript_hashes(Bytes(32, 0), untagged));
}

}  // namespace
}  // namespace qv::mls
