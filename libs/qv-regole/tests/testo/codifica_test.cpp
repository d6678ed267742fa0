/*
 * Checks the encoding guessed from raw bytes and the decoding of Windows-1252. A byte-order mark
 * leads to UTF-16 or NotText; unmarked bytes may be UTF-8, Windows-1252 or, with a forbidden
 * control, NotText.
 */
#include <gtest/gtest.h>

#include "qv/regole/testo/codifica.hpp"

namespace qv::regole {
namespace {

using enum TextEncodingGuess;

TEST(SniffTextEncoding, GuessesFromTheBytes) {
  // A character cut short by the end of the input is tolerated: E9 alone is Utf8, while E9 20
  // breaks the sequence and gives Windows1252.
  const std::vector<std::pair<Bytes, TextEncodingGuess>> cases = {
      {{}, NotText},
      {{0xFE, 0xFF}, NotText},
      {{0xFE, 0xFF, 0x00}, NotText},
      {{0xFE, 0xFF, 0x00, 0x41, 0x00, 0x09, 0x00, 0x0A, 0x00, 0x0D}, Utf16Be},
      {{0xFF, 0xFE, 0x41, 0x00, 0x42}, Utf16Le},
      {{0xFF, 0xFE, 0x07, 0x00}, NotText},
      {{0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE}, Utf16Le},
      {{0xFF, 0xFE, 0x00, 0xDE, 0x3D, 0xD8}, NotText},
      {{0xFF, 0xFE, 0x41, 0x00, 0x3D, 0xD8}, Utf16Le},
      {{0xFF, 0xFE, 0x00, 0xE0}, Utf16Le},
      {to_bytes("plain text\r\n\f\t"), Utf8},
      {{'a', 0x00}, NotText},
      {{'a', 0x7F}, NotText},
      {{'a', 0x0B}, NotText},
      {to_bytes("caff\xc3\xa8"), Utf8},
      {to_bytes("caff\xc3"), Utf8},
      {to_bytes("\xe2\x82"), Utf8},
      {{0xE9}, Utf8},
      {{0xE9, 0x20}, Windows1252},
      {{0xC3, 0x28, 0x90}, NotText},
      {{0xC3, 0x28, 0x80}, Windows1252},
  };
  for (const auto& [bytes, expected] : cases)
    EXPECT_EQ(sniff_text_encoding(bytes), expected) << testing::PrintToString(bytes);
}

TEST(DecodeWindows1252, HighHalfAndUndefinedBytes) {
  EXPECT_EQ(decode_windows_1252(Bytes{0xE9, 0x20}), "\u00e9 ");
  EXPECT_EQ(decode_windows_1252(Bytes{0x80, 0x81, 0x82, 0x9F, 0xA0}), "\u20ac\ufffd\u201a\u0178\u00a0");
  // With 81 above, these are the five bytes Windows-1252 leaves undefined; each becomes one
  // U+FFFD.
  EXPECT_EQ(decode_windows_1252(Bytes{0x8D, 0x8F, 0x90, 0x9D}), "\ufffd\ufffd\ufffd\ufffd");
}

}  // namespace
}  // namespace qv::regole
