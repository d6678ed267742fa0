/*
 * Reads one JSON state from the meta table, giving a default state when none is stored and a
 * serialization error when it does not parse.
 */
#include "qv/store/account/passaggio.hpp"

#include "qv/store/base/meta.hpp"

namespace qv::store {

Result<StatoPassaggio> stato_passaggio_get(Store& store) {
  QV_TRY(auto value, meta_get(store, "passaggio"));
  if (!value) return StatoPassaggio{};
  std::string text(value->begin(), value->end());
  auto state = protocol::json::from_json<StatoPassaggio>(text);
  if (!state) return std::unexpected(StoreError::serialization(state.error().text()));
  return std::move(*state);
}

}  // namespace qv::store
