#pragma once
// The local address a direct file channel binds to.

#include <optional>

#include "qv/canale/indirizzo.hpp"
#include "qv/client/client_config.hpp"

namespace qv::client {

// The settings' first address that reads, else the one the route to the service leaves by.
std::optional<canale::Indirizzo> direct_file_route(const ClientConfig& config);

}  // namespace qv::client
