#pragma once
// The JSON bodies of the requests and replies that the service reads and writes and that the
// client's libraries do not describe yet; the others are in qv/protocol/records/richieste_api.hpp.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "qv/protocol/fiducia/cofirma.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/records/device_list.hpp"
#include "qv/protocol/records/prekeys.hpp"
#include "qv/protocol/records/richieste_api.hpp"
#include "qv/protocol/records/tenant_policy.hpp"

namespace qv::servizio {

struct PolicyServita {
  protocol::TenantPolicy policy;
  Key32 tenant_key{};
};

}  // namespace qv::servizio

namespace qv::protocol::json {

template <>
struct Record<servizio::PolicyServita> {
  using R = servizio::PolicyServita;
  static constexpr std::string_view expecting = "struct Memorizzata";
  static constexpr auto fields = std::tuple{
      field("policy", &R::policy),
      field("tenant_key", &R::tenant_key),
  };
};

}  // namespace qv::protocol::json
