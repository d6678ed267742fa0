#pragma once
// A blind index as the store keeps it in its columns: the 32 bytes themselves, bound as a blob.
// Meta keys and records that name one carry its lower-case hex.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "qv/store/base/sqlite.hpp"

namespace qv::store {

class IndiceCieco {
 public:
  static constexpr std::size_t kSize = 32;

  explicit IndiceCieco(std::span<const std::uint8_t, kSize> bytes);
  // None unless the value is a blob of exactly kSize bytes.
  static std::optional<IndiceCieco> from_bytes(ByteView bytes);

  // Binding an index binds its bytes.
  operator ByteView() const { return bytes_; }
  std::string hex() const;

  auto operator<=>(const IndiceCieco&) const = default;

 private:
  std::array<std::uint8_t, kSize> bytes_;
};

// What rows are found by: a text (a group's id, a realm) or a blind index.
using ChiaveDelleRighe = std::variant<std::string_view, IndiceCieco>;

// The index a row names; none for a value that is not one (a row written by hand or damaged),
// which finds no key, as its text found none before.
std::optional<IndiceCieco> indice_cieco_at(const Statement& row, int column);

}  // namespace qv::store
