#pragma once
// After a message has gone to a counterpart, a `sync` copy of it for each of our own other
// active devices, so that they show what this one sent.

#include <expected>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/protocol/uno_a_uno/envelope_sealing.hpp"

namespace qv::client {

struct Engine;

// The body as our other devices get it: an attachment that may be seen only so many times
// goes without its key, so that they cannot open it.
protocol::MessageBody body_for_own_devices(const protocol::MessageBody& body);

// A `sync` body is never copied again. The address book goes first to devices that had no
// session; its failure does not stop the copy.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> copy_to_own_devices(
    Engine& engine, protocol::IdentityAddress counterpart, protocol::MessageBody body, std::string uid,
    std::optional<protocol::KtGossip> checkpoint, bool queued_send_marker = false);

}  // namespace qv::client
