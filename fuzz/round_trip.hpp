#pragma once
// What the record fuzz targets ask of a reader: a record that reads writes text that reads
// back to the same text. The record read, for the checks that follow.

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "qv/protocol/json.hpp"

namespace qv::fuzz {

template <class T>
std::optional<T> check_round_trip(std::string_view text) {
  namespace json = qv::protocol::json;
  auto record = json::from_json<T>(text);
  if (!record) return std::nullopt;
  const std::string written = json::to_json(*record);
  auto again = json::from_json<T>(written);
  if (!again || json::to_json(*again) != written) std::abort();
  return std::move(*record);
}

}  // namespace qv::fuzz
