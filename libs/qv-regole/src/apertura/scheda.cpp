/*
 * Recognises a contact card by its first line that is not blank, which must be BEGIN:VCARD in any
 * case. is_vcard decodes UTF-16 as a whole when a byte order mark announces it, and other heads
 * line by line, so the encoding of later lines does not matter.
 */
#include "qv/regole/apertura/scheda.hpp"

#include <algorithm>
#include <string>

#include "qv/regole/apertura/tipi.hpp"
#include "qv/regole/testo/caratteri.hpp"
#include "qv/regole/testo/codifica.hpp"

namespace qv::regole {
namespace {

// A final high surrogate is a character the end of the head cut short: it is dropped.
std::string utf16_text(ByteView units, bool big_endian) {
  // An odd last byte is half a unit and goes first, so that the surrogate test below looks at a
  // whole unit.
  units = units.first(units.size() & ~std::size_t{1});
  if (units.size() >= 2) {
    std::uint8_t high = big_endian ? units[units.size() - 2] : units[units.size() - 1];
    if (high >= 0xD8 && high <= 0xDB) units = units.first(units.size() - 2);
  }
  return decode_utf16_lossy(units, big_endian);
}

// One line of bytes: UTF-8 when it is, else Windows-1252 unless it holds a byte that
// Windows-1252 leaves undefined.
std::string decode_line(ByteView line, bool last) {
  // In the last line up to three final bytes may be a character cut by the head's end: a line
  // ending in E2 82 is valid UTF-8 once both are dropped.
  if (is_valid_utf8(line)) return std::string(as_text(line));
  if (last)
    for (std::size_t cut = 1; cut <= 3 && cut <= line.size() && line[line.size() - cut] >= 0x80; ++cut)
      if (is_valid_utf8(line.first(line.size() - cut))) return std::string(as_text(line.first(line.size() - cut)));
  if (std::ranges::any_of(line, is_undefined_in_windows_1252)) return decode_utf8_lossy(line);
  return decode_windows_1252(line);
}

bool first_line_is_card(std::string_view line) {
  auto trimmed = trim_where(line, is_blank);
  return upper_full(trimmed) == "BEGIN:VCARD";
}

}  // namespace

bool is_vcard(ByteView head) {
  if (head.empty()) return false;
  auto is_break = [](auto c) { return c == '\r' || c == '\n'; };
  if (begins_with(head, {0xFE, 0xFF}) || begins_with(head, {0xFF, 0xFE})) {
    auto text = utf16_text(head.subspan(2), head[0] == 0xFE);
    // "\r\n" yields an empty line between its two characters, which is skipped like a blank one.
    // Without a further break, end is the size, and start then passes it and ends the loop.
    for (std::size_t start = 0; start <= text.size();) {
      auto end = std::min(text.find_first_of("\r\n", start), text.size());
      auto line = std::string_view(text).substr(start, end - start);
      if (!trim_where(line, is_blank).empty()) return first_line_is_card(line);
      start = end + 1;
    }
    return false;
  }
  if (begins_with(head, {0xEF, 0xBB, 0xBF})) head = head.subspan(3);
  for (std::size_t start = 0; start <= head.size();) {
    auto rest = head.subspan(start);
    auto end = static_cast<std::size_t>(std::ranges::find_if(rest, is_break) - rest.begin());
    auto line = decode_line(rest.first(end), end == rest.size());
    if (!trim_where(line, is_blank).empty()) return first_line_is_card(line);
    start += end + 1;
  }
  return false;
}

}  // namespace qv::regole
