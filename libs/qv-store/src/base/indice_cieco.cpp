/*
 * Wraps a blind index of exactly kSize bytes and reads it back from raw bytes or a table column,
 * giving no value for a NULL column or any other length.
 */
#include "qv/store/base/indice_cieco.hpp"

#include <algorithm>

#include "qv/crypto/hex.hpp"

namespace qv::store {

IndiceCieco::IndiceCieco(std::span<const std::uint8_t, kSize> bytes) { std::ranges::copy(bytes, bytes_.begin()); }

std::optional<IndiceCieco> IndiceCieco::from_bytes(ByteView bytes) {
  if (bytes.size() != kSize) return std::nullopt;
  return IndiceCieco(bytes.first<kSize>());
}

std::string IndiceCieco::hex() const { return to_hex(bytes_); }

std::optional<IndiceCieco> indice_cieco_at(const Statement& row, int column) {
  auto bytes = row.blob_view(column);
  if (!bytes) return std::nullopt;
  return IndiceCieco::from_bytes(*bytes);
}

}  // namespace qv::store
