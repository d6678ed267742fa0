#pragma once
// A peer's device list as the service serves it now: fetched, checked against the contact's
// key and the list seen before, stored, and turned into the ids of the devices a message must
// reach. A slow or failing service never stops a send: the list seen before stands in.

#include <chrono>
#include <expected>
#include <optional>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/messaggi/contact.hpp"

namespace qv::client {

struct Engine;

// The ids of the peer's active devices, in list order. time_limit bounds the wait for the
// service only when a list was seen before.
boost::asio::awaitable<std::expected<std::vector<Uuid>, ClientError>> peer_device_list(
    Engine& engine, protocol::Contact peer, std::optional<std::chrono::milliseconds> time_limit);

}  // namespace qv::client
