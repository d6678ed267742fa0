#pragma once
// Requests that reach one of our groups through a one-to-one message: to join by a link, and
// to come back in after a re-entry. A re-entry request that holds is shown to the user at once,
// or waits for this device's turn among the members that answer it.

#include <expected>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/comune/address.hpp"

namespace qv::client {

struct Engine;

// What every group this device does not know answers.
ClientError unknown_group();

[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> handle_group_link_request(
    Engine& engine, protocol::IdentityAddress sender, std::string group_id, std::string gettone, std::string name);
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> handle_rientro_request(
    Engine& engine, protocol::IdentityAddress sender, std::string richiesta);

}  // namespace qv::client
