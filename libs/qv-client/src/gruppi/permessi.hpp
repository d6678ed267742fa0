#pragma once
// The first-contact permissions this account grants a group's members, told to the group in a
// message that carries nothing else.

#include <expected>
#include <map>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "gruppi/buste.hpp"

namespace qv::client {
struct Engine;
}

namespace qv::client::gruppi {

// Under the group operations lock, which it takes; no map publishes an empty one.
[[nodiscard]] boost::asio::awaitable<std::expected<DeliveryCounts, ClientError>> send_group_permissions(
    Engine& engine, std::string group_id, std::optional<std::map<std::string, std::string>> permessi);

}  // namespace qv::client::gruppi
