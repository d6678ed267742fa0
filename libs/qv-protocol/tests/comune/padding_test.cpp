/*
 * Checks the padding of message bodies to fixed sizes and its removal. A padded body is a
 * four-byte big-endian length, the content, then zeros up to the bucket size. pad_to_bucket builds
 * a new buffer and pad_in_place fills one that already has room for the header; both must agree
 * byte for byte. unpad_body reverses them.
 */
#include <gtest/gtest.h>

#include "qv/crypto/hex.hpp"
#include "qv/protocol/comune/padding.hpp"

namespace qv::protocol {
namespace {

TEST(Padding, BucketsAtTheirExactBoundaries) {
  struct Case {
    std::size_t content;
    std::size_t padded;
  };
  // The bucket is chosen for content plus the 4 header bytes: 508 + 4 fits 512, while 509 + 4 =
  // 513 moves to 768. The smaller buckets grow by half, rounded down, as from 99643 to 149464.
  // Past 1134991 they are multiples of 262144, so 1310717 + 4 gives 6 * 262144 = 1572864.
  const Case cases[] = {
      {0, 512},           {508, 512},         {509, 768},         {764, 768},
      {765, 1152},        {99'639, 99'643},   {99'640, 149'464},  {756'657, 756'661},
      {756'658, 1'134'991}, {1'134'987, 1'134'991}, {1'134'988, 1'310'720}, {1'310'716, 1'310'720},
      {1'310'717, 1'572'864}, {16'777'215, 17'039'360},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    Bytes content(c.content, 0x7A);
    auto padded = pad_to_bucket(content);
    ASSERT_TRUE(padded);
    ASSERT_EQ(padded->size(), c.padded);
    // The first length byte is 0, because the largest content, 16777215, fits in three bytes.
    EXPECT_EQ(to_hex(ByteView(*padded).first(4)), to_hex(Bytes{0, static_cast<std::uint8_t>(c.content >> 16),
                                                                static_cast<std::uint8_t>(c.content >> 8),
                                                                static_cast<std::uint8_t>(c.content)}));
    EXPECT_TRUE(std::all_of(padded->begin() + 4 + static_cast<std::ptrdiff_t>(c.content), padded->end(),
                            [](std::uint8_t b) { return b == 0; }));
    auto back = unpad_body(*padded);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), c.content);

    // The header room holds 0x7A at first, so the comparison below fails unless pad_in_place
    // overwrites it.
    SecretString in_place(kPaddingHeader + c.content, 0x7A);
    ASSERT_TRUE(pad_in_place(in_place));
    EXPECT_TRUE(as_bytes(in_place).size() == padded->size() &&
                std::equal(padded->begin(), padded->end(), as_bytes(in_place).begin()));
  }
  auto too_long = pad_to_bucket(Bytes(16'777'216));
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().kind, ProtocolError::Kind::CorruptState);
  SecretString too_long_in_place(kPaddingHeader + 16'777'216, 0x7A);
  auto refused = pad_in_place(too_long_in_place);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ProtocolError::Kind::CorruptState);
  // A refused buffer keeps its size.
  EXPECT_EQ(too_long_in_place.size(), kPaddingHeader + 16'777'216);
}

TEST(Padding, FillerReachesTheSmallestBucketAtTheTarget) {
  struct Case {
    std::size_t content;
    std::size_t target;
    std::size_t filler;
  };
  // For 100 bytes and target 600, a filler of 409 gives 100 + 409 + 4 = 513, one past bucket 512,
  // so the result is 768. Filler is 0 when the content already reaches the target.
  const Case cases[] = {{100, 512, 0}, {100, 600, 409}, {100, 769, 665}, {100, 3888, 2489}, {4000, 3888, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.content << " to " << c.target);
    auto filler = padding_filler_length(c.content, c.target);
    EXPECT_EQ(filler, c.filler);
    if (filler > 0) {
      std::size_t padded = padding_bucket(c.content + filler + 4);
      EXPECT_GE(padded, c.target);
      // One filler byte less must land below the target, which proves the filler is minimal.
      EXPECT_LT(padding_bucket(c.content + filler + 3), c.target);
    }
  }
}

TEST(Padding, UnpaddingReadsOnlyWhatTheLengthDeclares) {
  struct Case {
    const char* name;
    Bytes input;
    std::optional<std::string> content;
  };
  // Here nullopt means refusal. Unpadded JSON can be told from a padded body, which starts with 0
  // and never with a brace.
  const Case cases[] = {
      {"empty input is the content", {}, ""},
      {"bare JSON object is the content", to_bytes("{\"a\":1}"), "{\"a\":1}"},
      {"shorter than the length field", {0, 0, 2}, std::nullopt},
      {"declares more than it holds", {0, 0, 0, 5, 'a', 'b', 'c', 'd'}, std::nullopt},
      {"padding after the content is ignored", {0, 0, 0, 2, '{', '}', 9, 9, 9}, "{}"},
      {"zero length", {0, 0, 0, 0, 1}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto content = unpad_body(c.input);
    if (!c.content) {
      ASSERT_FALSE(content);
      EXPECT_EQ(content.error().kind, ProtocolError::Kind::CorruptState);
    } else {
      ASSERT_TRUE(content);
      EXPECT_EQ(as_text(*content), *c.content);
    }
  }
}

}  // namespace
}  // namespace qv::protocol
