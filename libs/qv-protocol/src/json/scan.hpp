#pragma once
// Where a JSON string's plain run ends: the next quote, backslash or control character.
// Writing escapes from there, and reading stops there.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace qv::protocol::json::detail {

inline constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// The first byte in the text is the lowest in the word, on any machine.
inline std::uint64_t word_at(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, 8);
  if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
  return word;
}

// Non-zero when one of the word's eight bytes ends a plain run.
inline std::uint64_t specials_in(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  auto has_zero = [](std::uint64_t v) { return (v - ones) & ~v & kHighBits; };
  const std::uint64_t control = (word - ones * 0x20) & ~word & kHighBits;
  return control | has_zero(word ^ (ones * '"')) | has_zero(word ^ (ones * '\\'));
}

// Texts are mostly plain: skip 32 bytes, then 8, at a time while none of them is special
// (four words a round, with one test, keeps the loop short enough to vectorise); the word
// that holds a special byte gives its place. `non_ascii` is set when a skipped byte is not
// ASCII.
inline std::size_t next_special(std::string_view text, std::size_t from, bool& non_ascii) {
  std::size_t i = from;
  std::uint64_t seen = 0;
  for (; i + 32 <= text.size(); i += 32) {
    const char* at = text.data() + i;
    const std::uint64_t a = word_at(at), b = word_at(at + 8), c = word_at(at + 16), d = word_at(at + 24);
    if ((specials_in(a) | specials_in(b) | specials_in(c) | specials_in(d)) != 0) break;
    seen |= a | b | c | d;
  }
  for (; i + 8 <= text.size(); i += 8) {
    const std::uint64_t word = word_at(text.data() + i);
    if (const std::uint64_t specials = specials_in(word); specials != 0) {
      // A borrow can flag a byte above a special one, never below: the lowest flag is exact.
      const int skipped = std::countr_zero(specials) / 8;
      seen |= skipped == 0 ? 0 : word & (~0ull >> (64 - 8 * skipped));
      non_ascii = non_ascii || (seen & kHighBits) != 0;
      return i + static_cast<std::size_t>(skipped);
    }
    seen |= word;
  }
  for (; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == '"' || c == '\\') break;
    seen |= c;
  }
  non_ascii = non_ascii || (seen & kHighBits) != 0;
  return i;
}

inline std::size_t next_special(std::string_view text, std::size_t from) {
  bool non_ascii = false;
  return next_special(text, from, non_ascii);
}

}  // namespace qv::protocol::json::detail
