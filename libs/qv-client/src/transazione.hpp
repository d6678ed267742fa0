#pragma once
// A write transaction around a body whose failures are client errors: BEGIN IMMEDIATE, the key
// cache emptied, the body, then COMMIT when it succeeded and `keep` agrees, ROLLBACK otherwise.
// A read transaction the same way, for a body that writes nothing and wants one view.

#include <expected>
#include <type_traits>
#include <utility>

#include "qv/client/errore/conversioni.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::client {

template <class Body, class Keep>
auto in_transaction(store::Store& store, Body&& body, Keep&& keep) -> std::invoke_result_t<Body, store::Store&> {
  if (auto begun = store::detail::transaction_begin_immediate(store); !begun) {
    return std::unexpected(client_error_from_store(begun.error()));
  }
  auto result = body(store);
  bool commit = result.has_value();
  if constexpr (!std::is_void_v<typename decltype(result)::value_type>) commit = commit && keep(*result);
  auto finished = store::detail::transaction_finish(store, commit);
  if (!result) return result;
  if (!finished) return std::unexpected(client_error_from_store(finished.error()));
  return result;
}

template <class Body>
auto in_transaction(store::Store& store, Body&& body) -> std::invoke_result_t<Body, store::Store&> {
  return in_transaction(store, std::forward<Body>(body), [](const auto&...) { return true; });
}

template <class Body>
auto in_read_transaction(store::Store& store, Body&& body) -> std::invoke_result_t<Body, store::Store&> {
  if (auto begun = store::detail::transaction_begin_read(store); !begun) {
    return std::unexpected(client_error_from_store(begun.error()));
  }
  auto result = body(store);
  auto finished = store::detail::transaction_finish(store, result.has_value());
  if (!result) return result;
  if (!finished) return std::unexpected(client_error_from_store(finished.error()));
  return result;
}

}  // namespace qv::client
