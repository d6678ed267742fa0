#pragma once
// One body from this device to every active device of one counterpart: the refusals decided
// before anything leaves, the message row and its hand-over to the send worker, the devices
// and keys, the device loop, and the row's state and events once it is over.

#include <expected>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "invio/ingresso.hpp"

namespace qv::client {

struct Engine;

// Never retries by itself: retries belong to the send worker and the outbox.
[[nodiscard]] boost::asio::awaitable<std::expected<std::string, ClientError>> send_to_peer_devices(
    std::shared_ptr<Engine> engine, const SendRequest& request, ClaimedRow& claimed, ClaimedRows& claims);

}  // namespace qv::client
