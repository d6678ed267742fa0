#pragma once
// Our tenant realm's policy as each resolution sees it: fetched, judged against the last one
// accepted for the realm (the tenant key is pinned at the first sighting and a policy only
// narrows), remembered, and bound to every session the resolution opens.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "chiavi/sessioni_nuove.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/fiducia/tenant_policy.hpp"

namespace qv::client {

struct Engine;

// What to store for the realm, and whether this is its first sighting.
struct PolicyGiudicata {
  protocol::Memorizzata accepted;
  std::string to_store;
  bool first_sighting = false;
};

// stored: the record kept for the realm, if any.
[[nodiscard]] std::expected<PolicyGiudicata, ClientError> judge_realm_policy(const std::optional<std::string>& stored,
                                                               const protocol::Memorizzata& fetched);

// Only for an address in a tenant realm. A session that the policy does not admit fails the
// step before anything is stored.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> check_realm_policy(
    Engine& engine, protocol::IdentityAddress own_address, std::vector<NewSession>& sessions);

}  // namespace qv::client
