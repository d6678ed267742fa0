#pragma once
// A contact's conversation state, as this device has just decided it, to every other active
// device of our account. The twin of the copy to our own devices, on a device list fetched
// afresh and stored on the way, so that a device linked a moment ago is among the targets.

#include <cstdint>
#include <expected>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/messaggi/contact.hpp"

namespace qv::client {

struct Engine;

// `at_ms`: when the decision was taken.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> send_conversation_state_to_own_devices(
    Engine& engine, protocol::Contact contact, std::uint64_t at_ms);

}  // namespace qv::client
