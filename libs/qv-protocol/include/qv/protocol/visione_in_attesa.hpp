#pragma once
// A view-once message whose views are still to be told to its sender; stored as a list.

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "qv/protocol/json/record.hpp"

namespace qv::protocol {

struct VisioneInAttesa {
  std::string conversazione;
  bool gruppo = false;
  std::string uid;
  std::uint8_t rimaste = 0;
  std::vector<std::string> aperte;

  bool operator==(const VisioneInAttesa&) const = default;
};

}  // namespace qv::protocol

namespace qv::protocol::json {

template <>
struct Record<VisioneInAttesa> {
  using V = VisioneInAttesa;
  static constexpr std::string_view expecting = "struct VisioneInAttesa";
  static constexpr auto fields = std::tuple{
      field("conversazione", &V::conversazione), field("gruppo", &V::gruppo), field("uid", &V::uid),
      field("rimaste", &V::rimaste),             field("aperte", &V::aperte),
  };
};

}  // namespace qv::protocol::json
