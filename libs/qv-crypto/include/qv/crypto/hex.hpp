#pragma once
// Hexadecimal: written in lower case, read in either case.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "qv/crypto/bytes.hpp"

namespace qv {

std::string to_hex(ByteView bytes);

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
