#pragma once
// The group's «niente schermate» rule, which asks every member's device not to allow screenshots
// of the conversation: a marker in the group context's administrators' list, changed by a commit
// through the transitions, so that it holds for everyone from that epoch on.

#include <expected>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"

namespace qv::client {
struct Engine;
}

namespace qv::client::gruppi {

// The caller holds the group operations lock.
[[nodiscard]] boost::asio::awaitable<std::expected<protocol::GroupInfo, ClientError>> set_group_niente_schermate(
    Engine& engine, std::string group_id, bool attivo);
// Takes the lock and refuses a group not known here first.
[[nodiscard]] boost::asio::awaitable<std::expected<protocol::GroupInfo, ClientError>>
set_group_niente_schermate_command(Engine& engine, std::string group_id, bool attivo);

}  // namespace qv::client::gruppi
