#pragma once
// The view-once notices still owed once a session stands: our openings to our other devices,
// then to the senders whose messages we opened, each leaving its list once handed to the send.

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "qv/protocol/comune/address.hpp"

namespace qv::client {

struct Engine;

// Read receipts on for the peer, a contact neither blocked nor still a request. Takes the store lock.
bool may_tell_view(Engine& engine, const protocol::IdentityAddress& peer);
boost::asio::awaitable<void> flush_view_once_notices(std::weak_ptr<Engine> engine);

}  // namespace qv::client
