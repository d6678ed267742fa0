#pragma once
// The register of removed call rows, which keeps a late copy of a removed call from coming
// back.

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "qv/protocol/json/record.hpp"

namespace qv::protocol {

// Stored as an array of its three members.
struct ChiamataTolta {
  std::string peer_idx;
  std::string call_id;
  std::uint64_t at_ms = 0;

  bool operator==(const ChiamataTolta&) const = default;
};

struct ChiamateTolte {
  std::vector<ChiamataTolta> voci;

  bool operator==(const ChiamateTolte&) const = default;
};

}  // namespace qv::protocol

namespace qv::protocol::json {

template <>
struct Record<ChiamataTolta> {
  static constexpr std::string_view expecting = "struct ChiamataTolta";
  static constexpr auto fields = Fields{
      field("peer_idx", &ChiamataTolta::peer_idx),
      field("call_id", &ChiamataTolta::call_id),
      field("at_ms", &ChiamataTolta::at_ms),
  };
};

template <>
struct Record<ChiamateTolte> {
  static constexpr std::string_view expecting = "struct ChiamateTolte";
  static constexpr auto fields = Fields{field("voci", &ChiamateTolte::voci, with<ListWith<TupleOf<ChiamataTolta>>>)};
};

}  // namespace qv::protocol::json
