#pragma once
// The view signals that wait for a later step: views that arrived before the message they
// name, and openings still to be told to the senders. Both are stored as lists.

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

struct ApertaDaDire {
  std::string uid;
  // The sender's address as text.
  std::string peer;
  std::string username;

  bool operator==(const ApertaDaDire&) const = default;
};

}  // namespace qv::protocol

namespace qv::protocol::json {

template <>
struct Record<VisioneInAttesa> {
  using V = VisioneInAttesa;
  static constexpr std::string_view expecting = "struct VisioneInAttesa";
  static constexpr auto fields = Fields{
      field("conversazione", &V::conversazione), field("gruppo", &V::gruppo), field("uid", &V::uid),
      field("rimaste", &V::rimaste),             field("aperte", &V::aperte),
  };
};

template <>
struct Record<ApertaDaDire> {
  static constexpr std::string_view expecting = "struct ApertaDaDire";
  static constexpr auto fields = Fields{
      field("uid", &ApertaDaDire::uid),
      field("peer", &ApertaDaDire::peer),
      field("username", &ApertaDaDire::username),
  };
};

}  // namespace qv::protocol::json
