#pragma once
// Our stories leaving this device: the delivery run that sends what is owed, each to its one
// device, and the withdrawal of our live stories from a contact being blocked, with the copy of
// each narrowed story to our other devices that take stories.

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "qv/protocol/comune/address.hpp"

namespace qv::client {

struct Engine;

// Never fails its caller; a network failure leaves the rest owed for the next run.
[[nodiscard]] boost::asio::awaitable<void> stories_sync(Engine& engine);
// Before a block is applied; never fails.
[[nodiscard]] boost::asio::awaitable<void> withdraw_stories_from_peer(Engine& engine, protocol::IdentityAddress peer);
// Once a session stands: the capability announcement, then a delivery run.
[[nodiscard]] boost::asio::awaitable<void> stories_session_task(std::weak_ptr<Engine> engine);

}  // namespace qv::client
