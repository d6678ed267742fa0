#pragma once
// A tenant realm's signed policy: the bytes the tenant signs, the rule that a later document
// may only narrow the earlier one, and the binding of a one-to-one session to a policy.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <tuple>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/comune/error.hpp"
#include "qv/protocol/json.hpp"

namespace qv::protocol {

// Ordered from the operator's custody to the tenant's own premises.
enum class KeyCustody : std::uint8_t { OperatorManaged, TenantManaged, OnPremise };
enum class DataResidency : std::uint8_t { Eu, Italy, TenantOwned };
enum class CryptoSuite : std::uint8_t { Standard, Fips, National };

struct TenantPolicy {
  RealmId realm;
  std::string domain;
  std::uint64_t epoch = 0;
  std::uint64_t issued_at_ms = 0;
  KeyCustody key_custody = KeyCustody::OperatorManaged;
  DataResidency data_residency = DataResidency::Eu;
  std::uint16_t protocol_version_floor = 0;
  CryptoSuite crypto_suite = CryptoSuite::Standard;
  // The capability ceiling: the same bits as an envelope's capability mask.
  std::uint64_t capabilities = 0;
  Sig64 signature{};

  bool operator==(const TenantPolicy&) const = default;
};

// A policy with the tenant key it came with: the service's answer and the record kept of the
// last policy accepted for a realm, whose key was pinned at the first sighting.
struct Memorizzata {
  TenantPolicy policy;
  Key32 tenant_key{};

  bool operator==(const Memorizzata&) const = default;
};

// What a one-to-one session and its envelopes are bound to.
struct PolicyBinding {
  std::string domain;
  std::uint64_t epoch = 0;
  Digest32 digest{};

  bool operator==(const PolicyBinding&) const = default;
};

struct PolicyAdmission {
  PolicyBinding policy;
  std::uint64_t capability_ceiling = 0;

  bool operator==(const PolicyAdmission&) const = default;
};

inline constexpr std::uint16_t kProtocolVersion = 2;

Bytes tenant_policy_transcript(const TenantPolicy& policy);
[[nodiscard]] std::expected<void, ProtocolError> verify_tenant_policy(const TenantPolicy& policy, const Key32& tenant_key);
[[nodiscard]] std::expected<void, ProtocolError> check_policy_transition(const TenantPolicy& next, const Key32& tenant_key,
                                                           const TenantPolicy& previous);
// The checks of an admission and the binding they give, for a session in session_realm.
[[nodiscard]] std::expected<PolicyAdmission, ProtocolError> tenant_policy_admission(const RealmId& session_realm,
                                                                      const TenantPolicy& policy,
                                                                      std::uint16_t client_version);

// Replaces the session's policy binding and capability ceiling; leaves it unchanged on failure.
template <typename Session>
[[nodiscard]] std::expected<void, ProtocolError> admit_tenant_policy(Session& session, const TenantPolicy& policy,
                                                       std::uint16_t client_version) {
  QV_TRY(auto admission, tenant_policy_admission(session.realm, policy, client_version));
  session.policy = std::move(admission.policy);
  session.capability_ceiling = admission.capability_ceiling;
  return {};
}

}  // namespace qv::protocol

// JSON of a tenant's signed policy and of the policy binding that an envelope carries.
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
  static constexpr auto fields = Fields{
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
  static constexpr auto fields = Fields{
      field("policy", &Memorizzata::policy),
      field("tenant_key", &Memorizzata::tenant_key),
  };
};

template <>
struct Record<PolicyBinding> {
  static constexpr std::string_view expecting = "struct PolicyBinding";
  static constexpr auto fields = Fields{
      field("domain", &PolicyBinding::domain),
      field("epoch", &PolicyBinding::epoch),
      field("digest", &PolicyBinding::digest),
  };
};

}  // namespace qv::protocol::json
