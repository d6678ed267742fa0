#pragma once
// JSON of a device's public identity: {"verifying":hex,"dh":hex}.

#include <string_view>
#include <tuple>

#include "qv/protocol/identity.hpp"
#include "qv/protocol/json.hpp"

namespace qv::protocol::json {

template <>
struct Record<IdentityPublic> {
  static constexpr std::string_view expecting = "struct IdentityPublic";
  static constexpr auto fields = std::tuple{
      field("verifying", &IdentityPublic::verifying),
      field("dh", &IdentityPublic::dh),
  };
};

}  // namespace qv::protocol::json
