#pragma once
// JSON of a group member reference; the members that are none are left out.

#include <array>
#include <string_view>
#include <tuple>

#include "qv/protocol/json.hpp"
#include "qv/protocol/gruppi/member_ref.hpp"
#include "qv/protocol/json/identity.hpp"

namespace qv::protocol::json {

template <>
struct UnitEnum<MemberRole> {
  static constexpr std::array<std::string_view, 2> tags = {"device", "archive"};
};

template <>
struct Record<MemberRef> {
  static constexpr std::string_view expecting = "struct MemberRef";
  static constexpr auto fields = std::tuple{
      field("address", &MemberRef::address),
      field("device", &MemberRef::device),
      field("identity", &MemberRef::identity, defaulted, omit_empty),
      field("access_key", &MemberRef::access_key, defaulted, omit_empty),
      field("role", &MemberRef::role),
      field("label", &MemberRef::label),
      field("display", &MemberRef::display, defaulted, omit_empty),
      field("legame", &MemberRef::legame, defaulted, omit_empty),
  };
};

}  // namespace qv::protocol::json
