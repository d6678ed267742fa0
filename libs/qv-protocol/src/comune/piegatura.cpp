/*
 * Reduces text to simple forms in which spelling variants become equal. fold_words keeps only the
 * letters a to z with single spaces between words, while fold_spaces_lower keeps every character
 * that is not white space and changes only case and spacing. Both walk the UTF-8 with U8_NEXT,
 * which moves the index forward and gives a negative value for malformed bytes.
 */
#include "qv/protocol/comune/piegatura.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "qv/protocol/comune/testo_unicode.hpp"

namespace qv::protocol {

namespace {

// Apostrophe-like signs and combining marks disappear without splitting a word. A decomposed
// accent therefore folds like the precomposed letter: e followed by U+0301 gives e, as é does.
bool sparisce(UChar32 c) {
  switch (c) {
    case 0x27:
    case 0x60:
    case 0xB4:
    case 0x2BC:
    case 0x2018:
    case 0x2019: return true;
    default: return c >= 0x300 && c <= 0x36F;
  }
}

// The base letter of a lower-case letter that is kept; 0 for a separator.
char base_di(UChar32 c) {
  // Expects input already lowered, since capitals would return 0. Letters outside these ranges,
  // such as ø, count as separators.
  if (c >= 'a' && c <= 'z') return static_cast<char>(c);
  if (c >= 0xE0 && c <= 0xE5) return 'a';
  if (c == 0xE7) return 'c';
  if (c >= 0xE8 && c <= 0xEB) return 'e';
  if (c >= 0xEC && c <= 0xEF) return 'i';
  if (c == 0xF1) return 'n';
  if (c >= 0xF2 && c <= 0xF6) return 'o';
  if (c >= 0xF9 && c <= 0xFC) return 'u';
  return 0;
}

}  // namespace

// "L'Età  di Zoë!" becomes "leta di zoe". Digits, punctuation and malformed bytes separate words.
std::string fold_words(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool separato = false;
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto n = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < n;) {
    UChar32 c = 0;
    U8_NEXT(s, i, n, c);
    if (sparisce(c)) continue;
    const char base = c < 0 ? 0 : base_di(u_tolower(c));
    if (base == 0) {
      separato = true;
      continue;
    }
    // The space is written only when another letter follows, so runs collapse to one and none is
    // left at either end.
    if (separato && !out.empty()) out.push_back(' ');
    separato = false;
    out.push_back(base);
  }
  return out;
}

std::string fold_spaces_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto n = static_cast<std::int32_t>(text.size());
  // Byte offset where the current word starts, or -1 between words.
  std::int32_t inizio = -1;
  const auto chiudi = [&](std::int32_t fine) {
    if (inizio < 0) return;
    if (!out.empty()) out.push_back(' ');
    out += detail::to_lower_full(text.substr(static_cast<std::size_t>(inizio), static_cast<std::size_t>(fine - inizio)));
    inizio = -1;
  };
  for (std::int32_t i = 0; i < n;) {
    const std::int32_t qui = i;
    UChar32 c = 0;
    U8_NEXT(s, i, n, c);
    // Malformed bytes fail the c >= 0 test and so belong to a word.
    if (c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
      chiudi(qui);
    } else if (inizio < 0) {
      inizio = qui;
    }
  }
  // Closes a word that runs to the end of the text; after trailing white space it does nothing.
  chiudi(n);
  return out;
}

}  // namespace qv::protocol
