/*
 * Provides the UTF-8 text helpers for white space, lower case and cutting at a byte limit.
 * Character properties and full case mapping come from ICU, and the scans step by whole
 * characters, so multi-byte white space is recognised. lower_full_contains relies on to_lower_full
 * unless the text is pure ASCII.
 */
#include "qv/protocol/comune/testo_unicode.hpp"

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace qv::protocol::detail {
namespace {

const std::uint8_t* bytes_of(std::string_view text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

// The U8 macros report malformed bytes as a negative value, which counts as not white.
bool is_white_space(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

}  // namespace

// Returns a view into text, so it lives no longer than the caller's bytes. Malformed bytes stop
// the trimming and are kept.
std::string_view trim_white_space(std::string_view text) {
  const auto* s = bytes_of(text);
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t start = 0;
  while (start < length) {
    std::int32_t next = start;
    UChar32 c;
    U8_NEXT(s, next, length, c);
    if (!is_white_space(c)) break;
    start = next;
  }
  std::int32_t end = length;
  // The backward scan stops at start, so text made only of white space gives an empty view.
  while (end > start) {
    std::int32_t prev = end;
    UChar32 c;
    U8_PREV(s, start, prev, c);
    if (!is_white_space(c)) break;
    end = prev;
  }
  return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

std::string remove_white_space(std::string_view text) {
  std::string out;
  const auto* s = bytes_of(text);
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    std::int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (!is_white_space(c)) out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return out;
}

std::string to_lower_full(std::string_view text) {
  auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

// The second argument must already be in lower case, since only text is lowered here. An empty one
// is found in any text. Pure ASCII text is compared in place, without building a converted copy.
bool lower_full_contains(std::string_view text, std::string_view lowered) {
  if (lowered.empty()) return true;
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) return to_lower_full(text).find(lowered) != std::string::npos;
  // The full lower case of ASCII is its plain one, letter for letter.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::search(text.begin(), text.end(), lowered.begin(), lowered.end(),
                     [&](char t, char q) { return lower(t) == q; }) != text.end();
}

std::string to_lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Finds the longest prefix within max_bytes that does not split a character. For "perchè", 7 bytes
// long, a limit of 6 falls inside è and gives 5.
std::size_t utf8_prefix_length(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text.size();
  std::size_t cut = max_bytes;
  // Step back over continuation bytes to the start of the character that crosses the bound.
  while (cut > 0 && (static_cast<std::uint8_t>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

}  // namespace qv::protocol::detail
