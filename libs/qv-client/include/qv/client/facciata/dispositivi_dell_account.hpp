#pragma once
// The account's devices as its signed list names them, asked of the service each time and
// verified; no stored copy stands in when the service cannot be reached.

#include <expected>
#include <vector>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/fiducia/device_list.hpp"

namespace qv::client {

class Client;

[[nodiscard]] std::expected<std::vector<protocol::DeviceEntry>, ClientError> list_account_devices(Client& client);

}  // namespace qv::client
