/*
 * Pairs a writer for one record with the container around it, so that the view files need no loops
 * or error branches of their own. reply_views and reply_optional_view wrap the writer in a lambda
 * and go through reply_view, where a failed Esito becomes an error reply and the writer is not
 * called.
 */
#pragma once
// What the view writers share: lists of records, optional records, and the reply around them.

#include <optional>
#include <vector>

#include "qv/varco/guaio.hpp"

namespace qv::varco {

template <class T, class F>
json::Value list_json(const std::vector<T>& items, F scrivi) {
  json::Value v;
  // Set before the loop, so an empty vector still gives an array.
  auto& elementi = v.data.emplace<json::Value::Array>();
  elementi.reserve(items.size());
  for (const auto& item : items) elementi.push_back(scrivi(item));
  return v;
}

template <class T, class F>
json::Value optional_json(const std::optional<T>& item, F scrivi) {
  return item ? scrivi(*item) : json::Value{};
}

template <class T, class F>
json::Value reply_view(Esito<T> esito, F scrivi) {
  if (!esito) return reply_json(std::unexpected(std::move(esito).error()));
  return reply_json(scrivi(*esito));
}

template <class T, class F>
json::Value reply_views(Esito<std::vector<T>> esito, F scrivi) {
  // Capturing scrivi by reference works because reply_view calls the lambda before it returns.
  return reply_view(std::move(esito), [&](const std::vector<T>& items) { return list_json(items, scrivi); });
}

template <class T, class F>
json::Value reply_optional_view(Esito<std::optional<T>> esito, F scrivi) {
  return reply_view(std::move(esito), [&](const std::optional<T>& item) { return optional_json(item, scrivi); });
}

}  // namespace qv::varco
