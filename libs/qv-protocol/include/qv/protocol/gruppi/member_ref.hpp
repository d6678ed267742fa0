#pragma once
// One member of a group as the client records it: the member's account and device, the
// device's identity keys, its role and the labels shown for it.

#include <cstdint>
#include <optional>
#include <string>

#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"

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
