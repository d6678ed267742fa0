/*
 * Reads one JSON value from the meta table; a missing value gives the default, while unparsable
 * text is a serialization error.
 */
#include "qv/store/account/posti.hpp"

#include "qv/store/base/meta.hpp"

namespace qv::store {

Result<protocol::Posti> posti_get(Store& store) {
  QV_TRY(auto value, meta_get(store, "posti"));
  if (!value) return protocol::Posti{};
  auto posti = protocol::json::from_json<protocol::Posti>(as_text(*value));
  if (!posti) return std::unexpected(StoreError::serialization(posti.error().text()));
  return std::move(*posti);
}

}  // namespace qv::store
