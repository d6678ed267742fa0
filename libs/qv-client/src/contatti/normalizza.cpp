/*
 * Reduces text to a form that can be compared, one code point at a time. Both public functions
 * lower-case and fold through lowered_and_folded, then part ways: names keep digits, punctuation
 * and other scripts, while dictated words keep only runs of a to z.
 */
#include "contatti/normalizza.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "qv/regole/testo/caratteri.hpp"

namespace qv::client {
namespace {

// Both ends of each range are included, so a single character is written twice.
constexpr std::array<std::pair<char32_t, char32_t>, 20> kInvisible = {{
    {0x00AD, 0x00AD}, {0x0600, 0x0605}, {0x061C, 0x061C}, {0x06DD, 0x06DD}, {0x070F, 0x070F},
    {0x0890, 0x0891}, {0x08E2, 0x08E2}, {0x180E, 0x180E}, {0x200B, 0x200F}, {0x202A, 0x202E},
    {0x2060, 0x2064}, {0x2066, 0x206F}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
}};

bool is_invisible(char32_t c) {
  return std::ranges::any_of(kInvisible, [c](const auto& r) { return c >= r.first && c <= r.second; });
}

// Each group of lower-case letters folds to the text that follows it.
constexpr std::array<std::pair<std::u32string_view, std::string_view>, 22> kFolds = {{
    {U"àáâãäåāăą", "a"}, {U"æ", "ae"}, {U"çćĉċč", "c"}, {U"èéêëēĕėęě", "e"}, {U"ìíîïĩīĭįı", "i"},
    {U"ñńņň", "n"}, {U"òóôõöøōŏő", "o"}, {U"ùúûüũūŭůűų", "u"}, {U"ýÿŷ", "y"}, {U"ďđ", "d"},
    {U"ĝğġģ", "g"}, {U"ĥħ", "h"}, {U"ĵ", "j"}, {U"ķ", "k"}, {U"ĺļľŀł", "l"}, {U"œ", "oe"},
    {U"ŕŗř", "r"}, {U"śŝşš", "s"}, {U"ţťŧ", "t"}, {U"ŵ", "w"}, {U"źżž", "z"}, {U"ß", "ss"},
}};

// Lower-cases one character (it may become several) and folds each of them.
std::string lowered_and_folded(char32_t c) {
  std::string one;
  regole::append_utf8(one, c);
  const std::string lowered = regole::lower_full(one);
  std::string out;
  for (std::size_t pos = 0; pos < lowered.size();) {
    const char32_t l = regole::next_code_point(lowered, pos);
    // Lower-casing has to come first because the table holds no capitals: É becomes é and then
    // "e", Æ becomes æ and then "ae". A character in no group is kept as it is.
    const auto fold = std::ranges::find_if(kFolds, [l](const auto& f) { return f.first.find(l) != std::u32string_view::npos; });
    if (fold != kFolds.end()) {
      out += fold->second;
    } else {
      regole::append_utf8(out, l);
    }
  }
  return out;
}

bool is_apostrophe(char32_t c) { return c == U'\'' || c == U'\u2019'; }

}  // namespace

std::optional<std::string> normalize_name(std::string_view text) {
  std::string out;
  bool blank_owed = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = regole::next_code_point(text, pos);
    if (regole::is_white_space(c)) {
      // The blank is written only when another character follows, so runs shrink to one and none
      // is left at the end; an empty output owes none at the start. "  Anna   È " gives "anna e".
      blank_owed = !out.empty();
      continue;
    }
    // White space is tested before this, since a tab or line feed is also a control character and
    // would vanish here, joining two words. A skipped character leaves an owed blank owed.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || is_invisible(c) || regole::is_mark(c)) continue;
    if (blank_owed) out += ' ';
    blank_owed = false;
    out += lowered_and_folded(c);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::string normalize_dictated_words(std::string_view text) {
  std::string out;
  bool in_word = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = regole::next_code_point(text, pos);
    // Skipping leaves in_word alone, so the word goes on: "L’età" gives "leta".
    if (is_apostrophe(c) || regole::is_mark(c)) continue;
    const std::string folded = lowered_and_folded(c);
    // Looks at UTF-8 bytes: a letter the table does not fold has bytes outside a to z and so
    // separates words, as a digit does. "uno2due" gives "uno due". The empty check is needed
    // because all_of is true for an empty string.
    const bool letters = !folded.empty() && std::ranges::all_of(folded, [](char b) { return b >= 'a' && b <= 'z'; });
    if (!letters) {
      in_word = false;
      continue;
    }
    if (!in_word && !out.empty()) out += ' ';
    in_word = true;
    out += folded;
  }
  return out;
}

}  // namespace qv::client
