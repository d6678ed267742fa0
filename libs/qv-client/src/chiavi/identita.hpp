#pragma once
// Whether an identity that reaches us for an account is the account's current key: its signed
// device list at the service, and its chain in the log walked from a key the caller holds.

#include <expected>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "qv/client/chiavi.hpp"

namespace qv::client {

[[nodiscard]] boost::asio::awaitable<std::expected<protocol::IdentityPublic, ClientError>> walk_chain_from_anchor(
    Engine& engine, protocol::IdentityAddress address, protocol::IdentityPublic anchor, StoriaAccount history);

[[nodiscard]] boost::asio::awaitable<std::expected<protocol::SignedDeviceList, ClientError>> check_key_in_device_list(
    Engine& engine, protocol::IdentityAddress address, protocol::IdentityPublic identity,
    std::optional<protocol::SignedDeviceList> last_seen);

}  // namespace qv::client
