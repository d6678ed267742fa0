#include <gtest/gtest.h>

#include "qv/regole/apertura/scheda.hpp"

namespace qv::regole {
namespace {

Bytes utf16le(std::u16string_view text) {
  Bytes out{0xFF, 0xFE};
  for (char16_t unit : text) out.insert(out.end(), {static_cast<std::uint8_t>(unit), static_cast<std::uint8_t>(unit >> 8)});
  return out;
}

TEST(IsVcard, FirstNonBlankLine) {
  const std::vector<std::pair<Bytes, bool>> cases = {
      {to_bytes("\r\n  \t\n\u00a0begin:vcard\r\nVERSION:3.0"), true},
      {to_bytes("\xef\xbb\xbf" "BEGIN:VCARD\n"), true},
      {utf16le(u"\r\n BEGIN:VCARD\r\n"), true},
      {to_bytes("BEGIN:VCALENDAR\n"), false},
      {to_bytes("x BEGIN:VCARD\n"), false},
      {to_bytes("BEGIN:VCARD\nNOTE:caff\xc3"), true},
      {to_bytes("\xe9\nBEGIN:VCARD"), false},
      {to_bytes(" \n\n"), false},
      {{}, false},
  };
  for (const auto& [bytes, expected] : cases) EXPECT_EQ(is_vcard(bytes), expected) << testing::PrintToString(bytes);
}

}  // namespace
}  // namespace qv::regole
