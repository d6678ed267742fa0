/*
 * Exercises the byte-level helpers: hex text, UUIDs, readers and writers of both byte orders,
 * random sources, secret holders and equality. Most cursor tests build bytes with ByteWriter,
 * compare them with a literal to pin the layout, then read them back with ByteReader. A read that
 * fails must give no value and leave the position alone, so a caller can still try something else
 * at the same place.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "qv/crypto/cursor.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/random.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/crypto/uuid.hpp"

namespace qv {
namespace {

TEST(Hex, WritesLowerReadsEitherCase) {
  EXPECT_EQ(to_hex(Bytes{0x00, 0xab, 0xff}), "00abff");
  const SecretString secret = to_hex_secret(Bytes{0x00, 0xab, 0xff});
  EXPECT_EQ(std::string_view(secret), "00abff");
  EXPECT_EQ(from_hex("00ABfF"), (Bytes{0x00, 0xab, 0xff}));
  EXPECT_EQ(from_hex(""), Bytes{});
}

TEST(Hex, RefusesMalformed) {
  for (auto bad : {"0", "0g", "abc", " 00", "0x00"}) EXPECT_FALSE(from_hex(bad)) << bad;
  // Well-formed hex, but one byte where the array needs two: the fixed form refuses a wrong length
  // instead of padding it.
  EXPECT_FALSE(from_hex_fixed<2>("00"));
  EXPECT_TRUE(from_hex_fixed<2>("0000"));
}

TEST(Uuid, ReadsEveryAcceptedForm) {
  const std::string canonical = "0123abcd-4567-89ef-0123-456789abcdef";
  for (auto form : {"0123abcd456789ef0123456789abcdef", "0123ABCD-4567-89EF-0123-456789ABCDEF",
                    "{0123abcd-4567-89ef-0123-456789abcdef}", "urn:uuid:0123abcd-4567-89ef-0123-456789abcdef",
                    "urn:uuid:0123ABCD-4567-89EF-0123-456789ABCDEF",
                    "URN:UUID:0123abcd-4567-89ef-0123-456789abcdef"}) {
    auto id = Uuid::parse(form);
    ASSERT_TRUE(id) << form;
    EXPECT_EQ(id->text(), canonical) << form;
  }
}

TEST(Uuid, RefusesOtherForms) {
  // Several of these pass a check of length alone. The second has 36 characters and four hyphens,
  // but in the wrong places; "urn:uid:-" is as long as "urn:uuid:", so the prefix has to be
  // compared character by character.
  for (auto bad : {"", "0123abcd-4567-89ef-0123-456789abcde", "0123abcd-456789ef-0123-456789abcdef-",
                   "{0123abcd-4567-89ef-0123-456789abcdef]", "urn:uid:-0123abcd-4567-89ef-0123-456789abcdef",
                   "0123abcd_4567_89ef_0123_456789abcdef", "0123abcd-4567-89ef-0123-456789abcdeg",
                   "urn:uuid;0123abcd-4567-89ef-0123-456789abcdef"}) {
    EXPECT_FALSE(Uuid::parse(bad)) << bad;
  }
}

TEST(Uuid, RandomIsVersionFour) {
  SeededRandom rng(7);
  auto id = Uuid::random(rng);
  // The version sits in the high four bits of byte 6 and the variant, binary 10, in the top two
  // bits of byte 8. Whatever was drawn, byte 6 must lie in 0x40..0x4f and byte 8 in 0x80..0xbf.
  EXPECT_EQ(id.bytes[6] >> 4, 4);
  EXPECT_EQ(id.bytes[8] >> 6, 2);
}

TEST(Cursor, ReadsBigEndianAndStopsAtEnd) {
  Bytes data = ByteWriter{}.u8(1).u16_be(0x0203).u32_be(0x04050607).u64_be(0x08090a0b0c0d0e0f).finish();
  ByteReader r(data);
  EXPECT_EQ(r.u8(), 1);
  EXPECT_EQ(r.u16_be(), 0x0203);
  EXPECT_EQ(r.u32_be(), 0x04050607u);
  EXPECT_EQ(r.u64_be(), 0x08090a0b0c0d0e0fu);
  EXPECT_TRUE(r.at_end());
  EXPECT_FALSE(r.u8());
}

TEST(Cursor, LittleEndianSixtyFourBits) {
  Bytes data = ByteWriter{}.u64_le(0x0102030405060708).u8(9).finish();
  EXPECT_EQ(data, (Bytes{8, 7, 6, 5, 4, 3, 2, 1, 9}));
  ByteReader r(data);
  EXPECT_EQ(r.u64_le(), 0x0102030405060708u);
  // One byte is left where eight are needed, so the position stays at 8.
  EXPECT_FALSE(r.u64_le());
  EXPECT_EQ(r.position(), 8u);
}

TEST(Cursor, LittleEndianSixteenAndThirtyTwoBits) {
  Bytes data = ByteWriter{}.u16_le(0x0102).u32_le(0x03040506).finish();
  EXPECT_EQ(data, (Bytes{2, 1, 6, 5, 4, 3}));
  ByteReader r(data);
  EXPECT_EQ(r.u16_le(), 0x0102);
  EXPECT_EQ(r.u32_le(), 0x03040506u);
  EXPECT_FALSE(r.u16_le());
}

TEST(Cursor, ShortReadLeavesPosition) {
  Bytes data{1, 2, 3};
  ByteReader r(data);
  // Both reads want four bytes of three. Had either consumed what was there, the array read below
  // could not return all three.
  EXPECT_FALSE(r.u32_be());
  EXPECT_FALSE(r.take(4));
  EXPECT_EQ(r.position(), 0u);
  EXPECT_EQ((r.array<3>()), (std::array<std::uint8_t, 3>{1, 2, 3}));
}

TEST(Cursor, TwentyFourBits) {
  // Only the low 24 bits are written: 0xff0a0b0c loses its top byte and comes out as 0a 0b 0c.
  Bytes data = ByteWriter{}.u24_be(0x010203).u24_be(0xff0a0b0c).finish();
  EXPECT_EQ(data, (Bytes{1, 2, 3, 0x0a, 0x0b, 0x0c}));
  ByteReader r(data);
  EXPECT_EQ(r.u24_be(), 0x010203u);
  EXPECT_EQ(r.u24_be(), 0x0a0b0cu);
  EXPECT_FALSE(r.u24_be());
}

TEST(Cursor, FramedPartsBehindTheirEightByteLength) {
  Bytes data = ByteWriter{}.framed(Bytes{7, 8}).framed_text("").framed_text("ab").finish();
  // Each part follows its length as a 64-bit big-endian number, so the empty part is eight zero
  // bytes and nothing else.
  EXPECT_EQ(data, (Bytes{0, 0, 0, 0, 0, 0, 0, 2, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 'a', 'b'}));
  ByteReader r(data);
  EXPECT_EQ(as_text(r.framed().value()), "\x07\x08");
  EXPECT_EQ(as_text(r.framed().value()), "");
  EXPECT_EQ(as_text(r.framed().value()), "ab");
  EXPECT_TRUE(r.at_end());
}

TEST(Cursor, FramedPartPastTheEndLeavesPosition) {
  // In turn: seven bytes, too few for the length itself; a length of 3 with two bytes behind it;
  // and a length of 2^64-1. Added to position 8, that last one wraps round to 7, which would look
  // as if it fitted in the 9 bytes.
  const Bytes cases[] = {
      {0, 0, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 0, 0, 3, 1, 2},
      {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 1},
  };
  for (const auto& data : cases) {
    ByteReader r(data);
    EXPECT_FALSE(r.framed()) << to_hex(data);
    // Zero, not 8: the length field is given back too when the part behind it is missing.
    EXPECT_EQ(r.position(), 0u) << to_hex(data);
  }
}

TEST(SeededRandom, RepeatsForSeedAndDiffersAcrossDraws) {
  SeededRandom a(1), b(1), c(2);
  auto first = a.bytes(40);
  EXPECT_EQ(first, b.bytes(40));
  EXPECT_NE(first, c.bytes(40));
  // By now a has already given 40 bytes, so the same seed yields the next stretch of its stream,
  // not the first again.
  EXPECT_NE(first, a.bytes(40));
}

TEST(RandomSource, EmptyDrawIsAllowed) {
  SeededRandom seeded(1);
  EXPECT_TRUE(seeded.bytes(0).empty());
  EXPECT_TRUE(system_random().bytes(0).empty());
}

TEST(Secret, MoveWipesSource) {
  Secret<4> a(std::array<std::uint8_t, 4>{1, 2, 3, 4});
  Secret<4> b(std::move(a));
  // Reading the moved-from object is intended: its four bytes must now be zero.
  EXPECT_EQ(a.expose(), (std::array<std::uint8_t, 4>{}));  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(b.expose(), (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
}

// Appends that fit, that grow the buffer, and empty ones keep every byte in order, as the
// public writer does.
TEST(Secret, AppendsInBlocksAcrossGrowth) {
  // The 5000-byte part dwarfs the 73 bytes before it, and the zeros test empty parts both at the
  // start and between others.
  const std::size_t sizes[] = {0, 1, 7, 0, 64, 1, 5000, 3};
  SecretBytes appended;
  SecretByteWriter secret_writer;
  ByteWriter writer;
  std::uint8_t next = 0;
  for (const auto size : sizes) {
    Bytes part(size);
    // The counter runs on from part to part and wraps after 255, so byte i of the whole holds i
    // mod 256 and a misplaced part shows up.
    for (auto& b : part) b = next++;
    append_secret(appended, part);
    secret_writer.bytes(part);
    writer.bytes(part);
  }
  const Bytes expected = writer.finish();
  EXPECT_TRUE(std::ranges::equal(appended, expected));
  EXPECT_TRUE(std::ranges::equal(secret_writer.finish(), expected));
  EXPECT_TRUE(std::ranges::equal(secret_bytes_of(expected), expected));
  EXPECT_TRUE(secret_bytes_of(ByteView{}).empty());
}

TEST(EqualCt, ComparesLengthAndContent) {
  EXPECT_TRUE(equal_ct(Bytes{}, Bytes{}));
  EXPECT_TRUE(equal_ct(Bytes{1, 2}, Bytes{1, 2}));
  EXPECT_FALSE(equal_ct(Bytes{1, 2}, Bytes{1, 3}));
  // The shorter input is a prefix of the longer, so comparing only the common length would call
  // them equal.
  EXPECT_FALSE(equal_ct(Bytes{1}, Bytes{1, 2}));
}

}  // namespace
}  // namespace qv
