#pragma once
// Members taken out of a group: one commit removing their leaves, through the transitions, to
// every device that was in the group before it, the removed ones included. Callers hold the
// group operations lock.

#include <expected>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/protocol/gruppi/member_ref.hpp"

namespace qv::client {
struct Engine;
}

namespace qv::client::gruppi {

// `senza_controllo`: no rights check, and the change names no removed members (the incoming
// side's own removals).
[[nodiscard]] boost::asio::awaitable<std::expected<protocol::GroupInfo, ClientError>> remove_from_group(
    Engine& engine, std::string group_id, std::vector<protocol::MemberRef> members, bool senza_controllo);

// A member whose device is revoked acted in the group: the leaves this device may take out for it
// go, in a task of their own that waits for the group operations lock. Its failure is only logged.
void start_revoked_leaf_removal(Engine& engine, std::string group_id, protocol::MemberRef member);
[[nodiscard]] boost::asio::awaitable<void> remove_revoked_leaf(Engine& engine, std::string group_id,
                                                               protocol::MemberRef member);

}  // namespace qv::client::gruppi
