#pragma once
// UUIDs: printed as 36 lower-case hyphenated characters; read from the plain 32-digit, the
// hyphenated, the braced and the URN forms, in either case.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qv/crypto/random.hpp"

namespace qv {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  static std::optional<Uuid> parse(std::string_view text);
  // A random (version 4) UUID.
  static Uuid random(RandomSource& rng = system_random());

  // Lower-case and hyphenated: 8-4-4-4-12 digits.
  static constexpr std::size_t kTextSize = 36;
  std::string text() const;
  // The text written into `out`, so that a longer text holding it is built in one allocation.
  void write_text(std::span<char, kTextSize> out) const;
  bool is_nil() const;

  auto operator<=>(const Uuid&) const = default;
};

}  // namespace qv

template <>
struct std::hash<qv::Uuid> {
  std::size_t operator()(const qv::Uuid& id) const noexcept;
};
