#pragma once
// The upkeep of our own devices that every session starts: the switched-off links taken out of
// our list by the device that holds the account key, this device's description told to the
// siblings, the display name announced and the relay setting told.

#include <boost/asio/awaitable.hpp>

namespace qv::client {

struct Engine;

// Each step runs whatever happened to the one before; failures are only logged.
[[nodiscard]] boost::asio::awaitable<void> own_devices_upkeep(Engine& engine);

}  // namespace qv::client
