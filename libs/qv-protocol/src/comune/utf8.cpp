/*
 * Tests and repairs UTF-8 by walking the bytes with ICU's U8_NEXT. The valid-prefix walk also
 * answers is_utf8, while the lossy copy makes its own pass.
 */
#include "qv/protocol/comune/utf8.hpp"

#include <unicode/utf8.h>

#include <cstring>

namespace qv::protocol {
namespace {

// memcpy reads a word at an unaligned address without undefined behaviour; byte order doesn't
// matter to the mask.
std::uint64_t word_at(const std::uint8_t* p) {
  std::uint64_t word = 0;
  std::memcpy(&word, p, sizeof word);
  return word;
}

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

bool eight_ascii(const std::uint8_t* p) { return (word_at(p) & kHighBits) == 0; }

bool thirty_two_ascii(const std::uint8_t* p) {
  return ((word_at(p) | word_at(p + 8) | word_at(p + 16) | word_at(p + 24)) & kHighBits) == 0;
}

}  // namespace

bool is_utf8(ByteView bytes) { return utf8_valid_prefix(bytes) == bytes.size(); }

std::size_t utf8_valid_prefix(ByteView bytes) {
  const std::uint8_t* s = bytes.data();
  const auto length = static_cast<std::int64_t>(bytes.size());
  std::int64_t i = 0;
  while (i < length) {
    // Runs of ASCII go thirty-two bytes, then eight bytes at a time.
    while (i + 32 <= length && thirty_two_ascii(s + i)) i += 32;
    while (i + 8 <= length && eight_ascii(s + i)) i += 8;
    if (i == length) break;
    const auto start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    // U8_NEXT has already moved i past the bad bytes, so the prefix ends at start: 61 62 FF gives
    // 2.
    if (c < 0) return static_cast<std::size_t>(start);
  }
  return bytes.size();
}

std::string utf8_lossy(ByteView bytes) {
  const std::uint8_t* s = bytes.data();
  const auto length = static_cast<std::int64_t>(bytes.size());
  std::string out;
  out.reserve(bytes.size());
  std::int64_t i = 0;
  while (i < length) {
    const auto start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    // An ill-formed sequence becomes a U+FFFD of three bytes, so the result can outgrow the
    // reserve: 61 FF becomes 61 EF BF BD.
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(reinterpret_cast<const char*>(s + start), static_cast<std::size_t>(i - start));
    }
  }
  return out;
}

}  // namespace qv::protocol
