#pragma once
// The door through which the engine's areas send to the account's other devices; tests put a
// recorder in its place. What the contacts area cannot send waits in "stati_per_i_miei" for
// the next session.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/messaggi/contact.hpp"
#include "qv/protocol/messaggi/message_body.hpp"

namespace qv::client {

struct Engine;

class OwnDevicesSender {
 public:
  virtual ~OwnDevicesSender() = default;
  // One copy of the body to every other active device of the account, or to `target` alone;
  // the ids of the devices whose copy was handed to delivery, in list order.
  [[nodiscard]] virtual boost::asio::awaitable<std::expected<std::vector<Uuid>, ClientError>> send_to_own_devices(
      Engine& engine, protocol::MessageBody body, std::optional<Uuid> target) = 0;
  // The contact's conversation state, decided at `at_ms`, to every other active device, on a
  // device list fetched afresh.
  [[nodiscard]] virtual boost::asio::awaitable<std::expected<void, ClientError>> send_conversation_state(
      Engine& engine, protocol::Contact contact, std::uint64_t at_ms) = 0;
};

// The key directory's copies to our own devices.
std::shared_ptr<OwnDevicesSender> own_devices_path();

}  // namespace qv::client
