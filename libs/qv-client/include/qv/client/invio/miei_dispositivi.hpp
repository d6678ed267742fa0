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
#include "qv/client/porte.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/messaggi/contact.hpp"
#include "qv/protocol/messaggi/message_body.hpp"

namespace qv::client {

struct Engine;

// The key directory's copies to our own devices.
std::shared_ptr<OwnDevicesSender> own_devices_path();

}  // namespace qv::client
