#pragma once
// JSON of the policy binding that an envelope carries: {"domain","epoch","digest"}.

#include <string_view>
#include <tuple>

#include "qv/protocol/json.hpp"
#include "qv/protocol/tenant_policy.hpp"

namespace qv::protocol::json {

template <>
struct Record<PolicyBinding> {
  static constexpr std::string_view expecting = "struct PolicyBinding";
  static constexpr auto fields = std::tuple{
      field("domain", &PolicyBinding::domain),
      field("epoch", &PolicyBinding::epoch),
      field("digest", &PolicyBinding::digest),
  };
};

}  // namespace qv::protocol::json
