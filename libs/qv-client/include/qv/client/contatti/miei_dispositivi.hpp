#pragma once
// Sending a body to the account's other devices belongs to the session; what cannot be sent
// waits in "stati_per_i_miei" for the next session.

#include <cstdint>
#include <expected>
#include <memory>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/messaggi/message_body.hpp"

namespace qv::client {

struct Engine;

class OwnDevicesSender {
 public:
  virtual ~OwnDevicesSender() = default;
  // Blocks until the body is sent to every other device of the account, or fails; how many
  // devices were told.
  virtual std::expected<std::uint64_t, ClientError> send_to_own_devices(Engine& engine,
                                                                        const protocol::MessageBody& body) = 0;
};

// Until the session sends to our devices: every body fails with `non_connesso`, and so waits.
std::shared_ptr<OwnDevicesSender> no_own_devices_sender_yet();

}  // namespace qv::client
