#pragma once
// Our own account chain: when the log's chain shows that the account key this device holds was
// rotated on another device, the new key and the head are written in one transaction, the acts
// are kept for our announcements, and our cached device list is dropped.

#include <expected>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "qv/client/chiavi.hpp"

namespace qv::client {

std::optional<Key32> apply_own_chain(Engine& engine, const protocol::IdentityAddress& own_address,
                                     const Key32& held_key, const std::optional<TestaCatena>& stored_head,
                                     const StoriaAccount& history);

// The list checked under the held key, or under the key the chain rotated it to.
[[nodiscard]] boost::asio::awaitable<std::expected<protocol::SignedDeviceList, ClientError>> check_own_device_list_key(
    Engine& engine, protocol::IdentityAddress own_address, Key32 held_key, protocol::SignedDeviceList list);

}  // namespace qv::client
