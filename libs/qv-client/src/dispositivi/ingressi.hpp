#pragma once
// Whether the siblings the account's list names have really entered: the device that holds
// the account key asks the service, remembers those that entered, and takes out of the signed
// list those whose link was switched off, telling the user as for any change of devices.

#include <expected>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/fiducia/device_list.hpp"

namespace qv::client {

struct Engine;

// `list`: our verified list, just fetched. The ids found switched off, whether or not their
// revocation went through; empty on a device without the account key, which asks nothing.
[[nodiscard]] boost::asio::awaitable<std::expected<std::vector<Uuid>, ClientError>> check_link_states(
    Engine& engine, protocol::SignedDeviceList list);

}  // namespace qv::client
