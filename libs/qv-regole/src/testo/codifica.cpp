#include "qv/regole/testo/codifica.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "qv/crypto/cursor.hpp"
#include "qv/regole/testo/caratteri.hpp"

namespace qv::regole {
namespace {

bool allowed_character(std::uint32_t c) { return (c >= 32 && c != 127) || c == 9 || c == 10 || c == 12 || c == 13; }

bool is_high_surrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

bool utf16_units_are_text(ByteView units, bool big_endian) {
  ByteReader reader(units);
  bool open_high = false;
  while (reader.remaining() >= 2) {
    std::uint32_t unit = big_endian ? *reader.u16_be() : *reader.u16_le();
    if (open_high) {
      if (!is_low_surrogate(unit)) return false;
      open_high = false;
    } else if (is_high_surrogate(unit)) {
      open_high = true;
    } else if (is_low_surrogate(unit)) {
      return false;
    } else if (unit < 0xE000 && !allowed_character(unit)) {
      return false;
    }
  }
  return true;
}

// The start of a sequence that more bytes would complete.
bool is_cut_sequence(ByteView tail) {
  if (tail.empty() || tail.size() > 3) return false;
  auto lead = tail[0];
  std::size_t need = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  if (need <= tail.size()) return false;
  for (std::size_t i = 1; i < tail.size(); ++i) {
    std::uint8_t low = 0x80, high = 0xBF;
    if (i == 1) {
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    if (tail[i] < low || tail[i] > high) return false;
  }
  return true;
}

}  // namespace

bool is_utf8_up_to_a_cut_end(ByteView bytes) {
  for (std::size_t cut = 0; cut <= 3 && cut <= bytes.size(); ++cut)
    if (is_valid_utf8(bytes.first(bytes.size() - cut)) && (cut == 0 || is_cut_sequence(bytes.last(cut)))) return true;
  return false;
}

namespace {

constexpr std::array<char16_t, 32> kHighHalf = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

}  // namespace

bool is_undefined_in_windows_1252(std::uint8_t byte) {
  return byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
}

TextEncodingGuess sniff_text_encoding(ByteView bytes) {
  if (bytes.empty()) return TextEncodingGuess::NotText;
  if (bytes.size() >= 2 && ((bytes[0] == 0xFE && bytes[1] == 0xFF) || (bytes[0] == 0xFF && bytes[1] == 0xFE))) {
    bool big_endian = bytes[0] == 0xFE;
    if (bytes.size() < 4 || !utf16_units_are_text(bytes.subspan(2), big_endian)) return TextEncodingGuess::NotText;
    return big_endian ? TextEncodingGuess::Utf16Be : TextEncodingGuess::Utf16Le;
  }
  if (!std::ranges::all_of(bytes, [](std::uint8_t b) { return allowed_character(b); })) return TextEncodingGuess::NotText;
  if (is_utf8_up_to_a_cut_end(bytes)) return TextEncodingGuess::Utf8;
  if (std::ranges::any_of(bytes, is_undefined_in_windows_1252)) return TextEncodingGuess::NotText;
  return TextEncodingGuess::Windows1252;
}

std::string decode_utf16_lossy(ByteView units, bool big_endian) {
  std::vector<char16_t> wide;
  ByteReader reader(units);
  while (reader.remaining() >= 2) wide.push_back(big_endian ? *reader.u16_be() : *reader.u16_le());
  std::string out;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t c = wide[i];
    if (is_high_surrogate(c) && i + 1 < wide.size() && is_low_surrogate(wide[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00u);
    } else if (is_high_surrogate(c) || is_low_surrogate(c)) {
      c = kReplacementCharacter;
    }
    append_utf8(out, c);
  }
  return out;
}

std::string decode_windows_1252(ByteView bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (auto b : bytes) append_utf8(out, b >= 0x80 && b <= 0x9F ? kHighHalf[b - 0x80] : char32_t{b});
  return out;
}

}  // namespace qv::regole
