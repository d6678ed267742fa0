/*
 * Pins the character classes, lossy UTF-8 decoding, case mapping and trimming to literal code
 * points and byte strings. The tests share no state and call the functions directly, so each can
 * fail alone.
 */
#include <gtest/gtest.h>

#include "qv/regole/testo/caratteri.hpp"

namespace qv::regole {
namespace {

TEST(CharacterClasses, FollowUnicodeSixteen) {
  // Marks that Unicode 16 added, beside old ones and characters that are not marks.
  for (char32_t c : {U'\u0300', U'\u0897', U'\u20dd', U'\U00011F00', U'\U0001E5EE', U'\U000E0100'})
    EXPECT_TRUE(is_mark(c)) << std::hex << static_cast<std::uint32_t>(c);
  for (char32_t c : {U'a', U'\u0298', U'\u200d', U'\U000E01F0', U'\U0010FFFF'})
    EXPECT_FALSE(is_mark(c)) << std::hex << static_cast<std::uint32_t>(c);
  for (char32_t c : {U'\u00ad', U'\u0890', U'\u200f', U'\u2066', U'\U0001343F', U'\U000E007F'})
    EXPECT_TRUE(is_format(c)) << std::hex << static_cast<std::uint32_t>(c);
  EXPECT_FALSE(is_format(U'\u2065'));
  EXPECT_TRUE(is_white_space(U'\u0085'));
  EXPECT_FALSE(is_white_space(U'\u200b'));
  EXPECT_TRUE(is_control(U'\u0000'));
  EXPECT_FALSE(is_control(U'\t'));
}

TEST(Utf8, IllFormedSequencesBecomeOneReplacementEach) {
  EXPECT_EQ(decode_utf8_lossy(as_bytes("a\xff" "b")), "a\ufffd" "b");
  // E2 82 starts a three-byte character that x interrupts, so the two bytes together give one
  // U+FFFD and x is kept.
  EXPECT_EQ(decode_utf8_lossy(as_bytes("\xe2\x82" "x")), "\ufffd" "x");
  // After ED, UTF-8 allows only 80 to 9F, so A0 (a surrogate) does not continue it and three bytes
  // give three replacements.
  EXPECT_EQ(decode_utf8_lossy(as_bytes("\xed\xa0\x80")), "\ufffd\ufffd\ufffd");
  EXPECT_TRUE(is_valid_utf8(as_bytes("\u00e8\U0001F600")));
  EXPECT_FALSE(is_valid_utf8(as_bytes("\xc0\x80")));
}

TEST(CaseMapping, FullAndAscii) {
  EXPECT_EQ(lower_full("\u00c8 \u0130 ABC"), "\u00e8 i\u0307 abc");
  EXPECT_EQ(upper_full("stra\u00dfe"), "STRASSE");
  EXPECT_EQ(ascii_lower("\u00c8A"), "\u00c8a");
  EXPECT_TRUE(starts_with_ignoring_ascii_case("A=Candidate:1", "a=candidate:"));
}

TEST(Trimming, WhiteSpaceAtEitherEnd) {
  EXPECT_EQ(trim_white_space("\u3000 a b\u00a0\n"), "a b");
  EXPECT_EQ(trim_white_space("\u200ba\u200b"), "\u200ba\u200b");
  EXPECT_EQ(trim_start_where("  a ", is_white_space), "a ");
  // The result is a byte offset: one byte for the space plus three for U+2003 makes 4.
  EXPECT_EQ(skip_white_space(" \u2003x", 0), 4u);
}

}  // namespace
}  // namespace qv::regole
