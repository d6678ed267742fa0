#pragma once
// Hexadecimal: written in lower case, read in either case.

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"

namespace qv {

std::string to_hex(ByteView bytes);
// The same, into text that wipes itself: for key material.
SecretString to_hex_secret(ByteView bytes);
// The same into `out`, twice the bytes' length, for a text built around the digits.
void write_hex(ByteView bytes, std::span<char> out);

// Why a text is not hex: its length is odd (checked before any digit), or the byte at
// `position` is not a hex digit.
struct HexDecodeError {
  enum class Kind { OddLength, InvalidCharacter };
  Kind kind;
  unsigned char character = 0;
  std::size_t position = 0;

  bool operator==(const HexDecodeError&) const = default;
};

[[nodiscard]] std::expected<Bytes, HexDecodeError> decode_hex(std::string_view text);
// The same, into a buffer that wipes itself.
[[nodiscard]] std::expected<SecretBytes, HexDecodeError> decode_hex_secret(std::string_view text);

// Whole text or nothing: odd length or a non-hex digit gives no value.
std::optional<Bytes> from_hex(std::string_view text);

template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> from_hex_fixed(std::string_view text) {
  if (text.size() != 2 * N) return std::nullopt;
  auto bytes = from_hex(text);
  if (!bytes) return std::nullopt;
  std::array<std::uint8_t, N> out{};
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

}  // namespace qv
