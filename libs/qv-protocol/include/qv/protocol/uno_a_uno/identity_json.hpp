#pragma once
// Public identity keys inside records: {"verifying":"<hex>","dh":"<hex>"}, 32 bytes each.

#include <string_view>
#include <tuple>

#include "qv/protocol/uno_a_uno/identity.hpp"
#include "qv/protocol/json/record.hpp"

namespace qv::protocol::json {

template <>
struct Record<IdentityPublic> {
  static constexpr std::string_view expecting = "struct IdentityPublic";
  static constexpr auto fields = Fields{
      field("verifying", &IdentityPublic::verifying),
      field("dh", &IdentityPublic::dh),
  };
};

}  // namespace qv::protocol::json
