#pragma once
// Where a JSON string's plain run ends: the next quote, backslash or control character.
// Writing escapes from there, and reading stops there.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// The bits of the 16 bytes that end a plain run.
inline unsigned specials_in(__m128i bytes) {
  const __m128i special = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))),
      _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1f)), bytes));
  return static_cast<unsigned>(_mm_movemask_epi8(special));
}

inline unsigned high_bits_of(__m128i bytes) { return static_cast<unsigned>(_mm_movemask_epi8(bytes)); }
#endif

// Texts are mostly plain: skip 32 bytes at a time while none of them is special (with the
// vector unit where there is one, else four words a round, with one test, which keeps the
// loop short enough to vectorise), then 8; the block or word that holds a special byte
// gives its place. `non_ascii` is set when a skipped byte is not ASCII.
inline std::size_t next_special(std::string_view text, std::size_t from, bool& non_ascii) {
  std::size_t i = from;
  std::uint64_t seen = 0;
#if defined(__SSE2__)
  __m128i high = _mm_setzero_si128();
  for (; i + 32 <= text.size(); i += 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i + 16));
    if (const unsigned specials = specials_in(a) | (specials_in(b) << 16); specials != 0) {
      const int skipped = std::countr_zero(specials);
      const unsigned before = (high_bits_of(a) | (high_bits_of(b) << 16)) & ((1u << skipped) - 1);
      non_ascii = non_ascii || before != 0 || high_bits_of(high) != 0;
      return i + static_cast<std::size_t>(skipped);
    }
    high = _mm_or_si128(high, _mm_or_si128(a, b));
  }
  if (high_bits_of(high) != 0) seen = kHighBits;
#else
  for (; i + 32 <= text.size(); i += 32) {
    const char* at = text.data() + i;
    const std::uint64_t a = word_at(at), b = word_at(at + 8), c = word_at(at + 16), d = word_at(at + 24);
    if ((specials_in(a) | specials_in(b) | specials_in(c) | specials_in(d)) != 0) break;
    seen |= a | b | c | d;
  }
#endif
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
