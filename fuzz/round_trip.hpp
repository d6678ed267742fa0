#pragma once
// What the record fuzz targets ask of a reader: a record that reads writes text that reads
// back to the same text.

#include <cstdlib>
#include <string>
#include <string_view>

#include "qv/protocol/json.hpp"

namespace qv::fuzz {

template <class T>
void check_round_trip(std::string_view text) {
  namespace json = qv::protocol::json;
  auto record = json::from_json<T>(text);
  if (!record) return;
  const std::string written = json::to_json(*record);
  auto again = json::from_json<T>(written);
  if (!again || json::to_json(*again) != written) std::abort();
}

}  // namespace qv::fuzz
