#pragma once
// JSON of the transparency log's consistency proof.

#include <string_view>
#include <tuple>

#include "qv/protocol/json.hpp"
#include "qv/protocol/kt.hpp"

namespace qv::protocol::json {

template <>
struct Record<ConsistencyProof> {
  static constexpr std::string_view expecting = "struct ConsistencyProof";
  static constexpr auto fields = std::tuple{
      field("old_size", &ConsistencyProof::old_size),
      field("new_size", &ConsistencyProof::new_size),
      field("path", &ConsistencyProof::path, with<Hex32List>),
  };
};

}  // namespace qv::protocol::json
