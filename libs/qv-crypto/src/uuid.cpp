/*
 * Parses, generates, prints and hashes 16-byte UUIDs. Parsing picks the accepted form by length
 * alone, then strips braces or URN prefix and hyphens until 32 digits are left for the hex
 * decoder. Malformed text gives nullopt.
 */
#include "qv/crypto/uuid.hpp"

#include <algorithm>

#include "qv/crypto/hex.hpp"

namespace qv {
namespace {

// URN namespace identifiers are case-insensitive, so the prefix is too.
constexpr std::string_view kUrnPrefix = "urn:uuid:";

// Only text is folded to lower case, so prefix must be given in lower case.
bool iequals_prefix(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char t) {
           return p == (t >= 'A' && t <= 'Z' ? static_cast<char>(t - 'A' + 'a') : t);
         });
}

std::optional<Uuid> parse_plain(std::string_view digits) {
  auto bytes = from_hex_fixed<16>(digits);
  if (!bytes) return std::nullopt;
  return Uuid{*bytes};
}

std::optional<Uuid> parse_hyphenated(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  std::string digits;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    // Refuses both a missing hyphen and a stray one, so exactly 32 characters reach parse_plain.
    if (hyphen_place != (text[i] == '-')) return std::nullopt;
    if (!hyphen_place) digits.push_back(text[i]);
  }
  return parse_plain(digits);
}

}  // namespace

std::optional<Uuid> Uuid::parse(std::string_view text) {
  switch (text.size()) {
    case 32:
      return parse_plain(text);
    case 36:
      return parse_hyphenated(text);
    case 38:
      if (text.front() != '{' || text.back() != '}') return std::nullopt;
      return parse_hyphenated(text.substr(1, 36));
    // 45 is the 9-character prefix plus the 36-character hyphenated form.
    case 45:
      if (!iequals_prefix(text, kUrnPrefix)) return std::nullopt;
      return parse_hyphenated(text.substr(kUrnPrefix.size()));
    default:
      return std::nullopt;
  }
}

Uuid Uuid::random(RandomSource& rng) {
  Uuid id{rng.array<16>()};
  // Sets the version 4 nibble and, below, the variant bits 10: 0xff becomes 0x4f in byte 6 and
  // 0xbf in byte 8.
  id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0f) | 0x40);
  id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3f) | 0x80);
  return id;
}

std::string Uuid::text() const {
  std::string out(kTextSize, '\0');
  write_text(std::span<char, kTextSize>(out.data(), kTextSize));
  return out;
}

void Uuid::write_text(std::span<char, kTextSize> out) const {
  const ByteView all(bytes);
  std::size_t from = 0;
  std::size_t at = 0;
  // Group sizes in bytes: 16 in all, giving 32 digits. The hyphens land at 8, 13, 18 and 23, the
  // places parse_hyphenated requires.
  for (const std::size_t group : {4, 2, 2, 2, 6}) {
    if (from != 0) out[at++] = '-';
    write_hex(all.subspan(from, group), std::span<char>(out).subspan(at, 2 * group));
    from += group;
    at += 2 * group;
  }
}

bool Uuid::is_nil() const {
  return std::all_of(bytes.begin(), bytes.end(), [](auto b) { return b == 0; });
}

}  // namespace qv

std::size_t std::hash<qv::Uuid>::operator()(const qv::Uuid& id) const noexcept {
  std::size_t h = 0;
  // Unsigned overflow wraps, which is harmless in a hash.
  for (auto b : id.bytes) h = h * 131 + b;
  return h;
}
