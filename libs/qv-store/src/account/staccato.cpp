/*
 * Reads one big-endian 64-bit number from a meta entry, giving an empty optional when it is absent
 * or not eight bytes long.
 */
#include "qv/store/account/staccato.hpp"

#include "qv/crypto/cursor.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::store {

Result<std::optional<std::uint64_t>> staccato_get(Store& store) {
  auto value = meta_get(store, kMetaStaccato);
  if (!value) return std::unexpected(std::move(value).error());
  if (!*value || (*value)->size() != 8) return std::optional<std::uint64_t>{};
  return ByteReader(**value).u64_be();
}

}  // namespace qv::store
