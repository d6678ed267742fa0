#pragma once
// One member of a group as the client records it: the member's account and device, the
// device's identity keys, its role and the labels shown for it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/uno_a_uno/identity_json.hpp"

namespace qv::protocol {

enum class MemberRole : std::uint8_t { Device, Archive };

struct MemberRef {
  IdentityAddress address;
  Uuid device;
  std::optional<IdentityPublic> identity;
  std::optional<std::string> access_key;
  MemberRole role = MemberRole::Device;
  std::string label;
  std::optional<std::string> display;
  // The binding of the member's leaf to its device, checked by the group layer.
  std::optional<std::string> legame;

  bool operator==(const MemberRef&) const = default;
};

}  // namespace qv::protocol

// JSON of a group member reference; the members that are none are left out.
namespace qv::protocol::json {

template <>
struct UnitEnum<MemberRole> {
  static constexpr std::array<std::string_view, 2> tags = {"device", "archive"};
};

template <>
struct Record<MemberRef> {
  static constexpr std::string_view expecting = "struct MemberRef";
  static constexpr auto fields = Fields{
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
