#pragma once
// What keeps every group sound after time away, once a session has taken its backlog: this
// device's own re-entries confirmed or asked for, the members' re-entries that wait here, our
// other devices brought in, the leaves of devices revoked long enough ago and of members who said
// they leave taken out, the links of groups this device no longer administers withdrawn, and the
// entries through a link that waited admitted. Every failure is logged and the round goes on with
// its next step.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/gruppi.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/gruppi/member_ref.hpp"

namespace qv::client {
struct Engine;
}

namespace qv::client::gruppi {

// How old a revocation must be before its leaf goes.
inline constexpr std::uint64_t kRevokedLeafGraceMs = 604'800'000;

// Asking again to be let back in: 6 hours after the first request, 24 after the second, then never.
inline constexpr std::uint64_t kReentryRequestWaitsMs[] = {0, 21'600'000, 86'400'000};

// This device's requests to come back into the groups it lost, to the members that are
// contacts; the failure that ended the step, if one did.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> send_reentry_requests(Engine& engine);

// The leaves to take out of the group: devices the person's signed list revoked at least
// `grace_ms` ago; without administrator rights only this account's own.
[[nodiscard]] std::expected<std::vector<protocol::MemberRef>, ClientError> revoked_leaves_after_grace(
    Engine& engine, const std::string& group_id, std::uint64_t grace_ms, std::uint64_t now_ms);

}  // namespace qv::client::gruppi
