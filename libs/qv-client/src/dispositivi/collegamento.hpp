#pragma once
// This PC joining an existing account as one more of its devices (the new device's side), and
// removing the account from this PC.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "qv/client/dispositivi.hpp"
#include "qv/client/errore/client_error.hpp"

namespace qv::client {

struct Engine;

void clear_link_preparations(Engine& engine);
// True also when the stored identity cannot be read.
bool has_stored_identity(Engine& engine);

}  // namespace qv::client
