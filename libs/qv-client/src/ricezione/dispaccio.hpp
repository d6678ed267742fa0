#pragma once
// The follow-up action of a committed delivery, carried out on the runtime: one arm per kind.
// The caller awaits each action to its end before the next, so actions never overlap.

#include <expected>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/comune/address.hpp"

namespace qv::client {

struct Engine;
struct FollowUpAction;

// `sender` is our own address for an action that came from one of our own devices.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> dispatch_content(
    Engine& engine, protocol::IdentityAddress sender, const FollowUpAction& action);

// The error the user is shown when the action fails; none for the kinds whose failure only
// reaches the log.
std::optional<ClientError> follow_up_reporting_code(const FollowUpAction& action);

}  // namespace qv::client
