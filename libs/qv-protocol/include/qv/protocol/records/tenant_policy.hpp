#pragma once
// JSON of a tenant's signed policy and of the policy binding that an envelope carries.

#include <array>
#include <string_view>
#include <tuple>

#include "qv/protocol/json.hpp"
#include "qv/protocol/fiducia/tenant_policy.hpp"

namespace qv::protocol::json {

template <>
struct UnitEnum<KeyCustody> {
  static constexpr std::array<std::string_view, 3> tags = {"operator_managed", "tenant_managed", "on_premise"};
};
template <>
struct UnitEnum<DataResidency> {
  static constexpr std::array<std::string_view, 3> tags = {"eu", "italy", "tenant_owned"};
};
template <>
struct UnitEnum<CryptoSuite> {
  static constexpr std::array<std::string_view, 3> tags = {"standard", "fips", "national"};
};

template <>
struct Record<TenantPolicy> {
  static constexpr std::string_view expecting = "struct TenantPolicy";
  static constexpr auto fields = std::tuple{
      field("realm", &TenantPolicy::realm),
      field("domain", &TenantPolicy::domain),
      field("epoch", &TenantPolicy::epoch),
      field("issued_at_ms", &TenantPolicy::issued_at_ms),
      field("key_custody", &TenantPolicy::key_custody),
      field("data_residency", &TenantPolicy::data_residency),
      field("protocol_version_floor", &TenantPolicy::protocol_version_floor),
      field("crypto_suite", &TenantPolicy::crypto_suite),
      field("capabilities", &TenantPolicy::capabilities),
      field("signature", &TenantPolicy::signature),
  };
};

template <>
struct Record<Memorizzata> {
  static constexpr std::string_view expecting = "struct Memorizzata";
  static constexpr auto fields = std::tuple{
      field("policy", &Memorizzata::policy),
      field("tenant_key", &Memorizzata::tenant_key),
  };
};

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
