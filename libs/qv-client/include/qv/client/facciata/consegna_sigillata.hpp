#pragma once
// Whether messages to a person can travel without naming their sender: the person's access key
// is stored.

#include <expected>
#include <string_view>

#include "qv/client/errore/client_error.hpp"

namespace qv::client {

class Client;

[[nodiscard]] std::expected<bool, ClientError> sealed_delivery(Client& client, std::string_view peer);

}  // namespace qv::client
