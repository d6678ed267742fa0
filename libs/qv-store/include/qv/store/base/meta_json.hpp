#pragma once
// Small JSON records and registers kept as meta values. Their readers are tolerant: a value
// that does not parse reads as none, and the next write replaces it.

#include <optional>
#include <string_view>
#include <vector>

#include "qv/protocol/json.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::store {

// None when the row is missing or its value does not parse as T.
template <class T>
[[nodiscard]] Result<std::optional<T>> meta_get_json(Store& store, std::string_view key) {
  QV_TRY(auto value, meta_get(store, key));
  if (!value) return std::optional<T>{};
  auto parsed = protocol::json::from_json<T>(as_text(*value));
  if (!parsed) return std::optional<T>{};
  return std::optional<T>(std::move(*parsed));
}

template <class T>
[[nodiscard]] Result<void> meta_put_json(Store& store, std::string_view key, const T& record) {
  return meta_put(store, key, as_bytes(protocol::json::to_json(record)));
}

// A register's list: written while it holds entries, its row deleted once it is empty, so a
// missing row is an empty register.
template <class T>
[[nodiscard]] Result<void> meta_register_put(Store& store, std::string_view key, const std::vector<T>& entries) {
  if (entries.empty()) return meta_delete(store, key);
  return meta_put_json(store, key, entries);
}

}  // namespace qv::store
