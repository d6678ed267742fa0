/*
 * Encodes and decodes base64 in the standard or URL-safe alphabet, with the caller's rules
 * deciding on padding and on strictness about leftover bits. Decoding looks characters up in
 * tables reversed from the same alphabets that encoding indexes, so the two directions cannot
 * drift apart.
 */
#include "qv/crypto/base64.hpp"

#include <array>

namespace qv {
namespace {

constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string_view alphabet_of(Base64Alphabet a) { return a == Base64Alphabet::Standard ? kStandard : kUrlSafe; }

std::array<int, 256> reverse_of(std::string_view alphabet) {
  std::array<int, 256> table;
  // -1 marks a character outside the alphabet, which includes the padding sign.
  table.fill(-1);
  for (std::size_t i = 0; i < alphabet.size(); ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
  return table;
}

}  // namespace

std::string base64_encode(ByteView bytes, Base64Rules rules) {
  auto alphabet = alphabet_of(rules.alphabet);
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(alphabet[v >> shift & 63]);
  }
  std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One or two bytes remain, and missing ones count as zero. The single byte 0x4d gives indices
    // 19 and 16, so TQ, then == if padded.
    std::uint32_t v = bytes[i] << 16 | (rest == 2 ? bytes[i + 1] << 8 : 0);
    out.push_back(alphabet[v >> 18 & 63]);
    out.push_back(alphabet[v >> 12 & 63]);
    if (rest == 2) out.push_back(alphabet[v >> 6 & 63]);
    if (rules.padded) out.append(3 - rest, '=');
  }
  return out;
}

std::optional<Bytes> base64_decode(std::string_view text, Base64Rules rules) {
  static const auto standard = reverse_of(kStandard);
  static const auto url_safe = reverse_of(kUrlSafe);
  const auto& table = rules.alphabet == Base64Alphabet::Standard ? standard : url_safe;

  if (rules.padded) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t pad = 0;
    while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
    // At most two signs are removed; any other = stays in the text and fails the table lookup.
    text.remove_suffix(pad);
  }
  // A lone last character carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;

  Bytes out;
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v = table[static_cast<unsigned char>(c)];
    if (v < 0) return std::nullopt;
    acc = (acc << 6 | static_cast<std::uint32_t>(v)) & 0xffffff;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
    }
  }
  // Bits left over after the last byte should be zero. TR decodes to 0x4d like TQ but leaves 0001,
  // so the strict rule refuses it and each value keeps one spelling.
  if (rules.zero_tail_bits && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

}  // namespace qv
