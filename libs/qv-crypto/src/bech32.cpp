/*
 * Writes and reads Bech32 text: a prefix, the separator 1, data in 5-bit characters and a
 * six-character checksum. Encoding regroups bytes into 5-bit values and computes the checksum over
 * the expanded prefix and data; decoding checks characters and checksum first, then regroups back
 * to bytes. Both directions work on a lower-case prefix, so an all-upper-case text verifies with
 * the same checksum.
 */
#include "qv/crypto/bech32.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace qv {
namespace {

constexpr std::string_view kAlphabet = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
constexpr std::size_t kChecksumLength = 6;

// Remainder of a polynomial division over 5-bit symbols, kept in 30 bits. The five bits shifted
// out at the top choose which generator constants are folded back in.
std::uint32_t polymod(const std::vector<std::uint8_t>& values) {
  constexpr std::array<std::uint32_t, 5> kGenerator = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd,
                                                       0x2a1462b3};
  std::uint32_t checksum = 1;
  for (auto v : values) {
    std::uint32_t top = checksum >> 25;
    checksum = (checksum & 0x1ffffff) << 5 ^ v;
    for (std::size_t i = 0; i < kGenerator.size(); ++i) {
      if (top >> i & 1) checksum ^= kGenerator[i];
    }
  }
  return checksum;
}

// High bits of each character, a zero, then the low five bits, so that the checksum covers the
// whole prefix while taking only 5-bit symbols.
std::vector<std::uint8_t> expand_hrp(std::string_view hrp) {
  std::vector<std::uint8_t> out;
  out.reserve(hrp.size() * 2 + 1);
  for (char c : hrp) out.push_back(static_cast<std::uint8_t>(static_cast<unsigned char>(c) >> 5));
  out.push_back(0);
  for (char c : hrp) out.push_back(static_cast<std::uint8_t>(static_cast<unsigned char>(c) & 31));
  return out;
}

// Regroups values of `from` bits into values of `to` bits, most significant first. Writing
// pads the tail with zeros; reading allows only a short tail of zero bits.
std::optional<std::vector<std::uint8_t>> regroup(std::span<const std::uint8_t> values, int from, int to, bool pad) {
  std::vector<std::uint8_t> out;
  const std::uint32_t mask = (1u << to) - 1;
  std::uint32_t acc = 0;
  int bits = 0;
  for (auto v : values) {
    // Fewer than to bits wait here, so 4 + 8 or 7 + 5 makes at most 12, which the mask keeps.
    acc = (acc << from | v) & 0xfff;
    bits += from;
    while (bits >= to) {
      bits -= to;
      out.push_back(static_cast<std::uint8_t>(acc >> bits & mask));
    }
  }
  if (pad) {
    // The byte 0xff becomes 31 and then, from its last three bits, 28. Reading 31, 28 back gives
    // 0xff with two zero bits to spare.
    if (bits > 0) out.push_back(static_cast<std::uint8_t>(acc << (to - bits) & mask));
  } else if (bits >= from || (acc & ((1u << bits) - 1)) != 0) {
    return std::nullopt;
  }
  return out;
}

char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string bech32_encode(std::string_view hrp, ByteView data) {
  std::string lower_hrp;
  for (char c : hrp) lower_hrp.push_back(to_lower(c));

  // With padding on, regroup has no failing path, so the result can be dereferenced directly.
  auto groups = *regroup(data, 8, 5, true);

  auto values = expand_hrp(lower_hrp);
  values.insert(values.end(), groups.begin(), groups.end());
  // Six zero symbols hold the checksum's place; the XOR with 1 makes the finished text come out as
  // 1 in the decoder's test.
  values.insert(values.end(), kChecksumLength, 0);
  std::uint32_t checksum = polymod(values) ^ 1;

  std::string out = lower_hrp + '1';
  for (auto g : groups) out.push_back(kAlphabet[g]);
  for (std::size_t i = 0; i < kChecksumLength; ++i) out.push_back(kAlphabet[checksum >> 5 * (5 - i) & 31]);
  return out;
}

std::optional<Bech32> bech32_decode(std::string_view text) {
  bool lower = false;
  bool upper = false;
  for (char c : text) {
    if (c < 33 || c > 126) return std::nullopt;
    lower |= c >= 'a' && c <= 'z';
    upper |= c >= 'A' && c <= 'Z';
  }
  // Either case is allowed, but not a mixture.
  if (lower && upper) return std::nullopt;

  // The last 1 is the separator, since the data alphabet has no 1 while a prefix may contain it.
  auto separator = text.rfind('1');
  if (separator == std::string_view::npos || separator == 0) return std::nullopt;
  if (text.size() - separator - 1 < kChecksumLength) return std::nullopt;

  Bech32 out;
  for (char c : text.substr(0, separator)) out.hrp.push_back(to_lower(c));
  std::vector<std::uint8_t> groups;
  for (char c : text.substr(separator + 1)) {
    auto index = kAlphabet.find(to_lower(c));
    if (index == std::string_view::npos) return std::nullopt;
    groups.push_back(static_cast<std::uint8_t>(index));
  }

  auto values = expand_hrp(out.hrp);
  values.insert(values.end(), groups.begin(), groups.end());
  if (polymod(values) != 1) return std::nullopt;
  // The length test above guarantees at least six groups, so this cannot underflow.
  groups.resize(groups.size() - kChecksumLength);

  auto data = regroup(groups, 5, 8, false);
  if (!data) return std::nullopt;
  out.data.assign(data->begin(), data->end());
  return out;
}

}  // namespace qv
