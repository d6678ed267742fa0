#pragma once
// The session's check that this device is still one of the account's, and the detachment
// when the account's verified list shows it revoked.

#include <cstdint>
#include <expected>

#include <boost/asio/awaitable.hpp>

#include "qv/client/dispositivi.hpp"
#include "qv/client/errore/client_error.hpp"

namespace qv::client {

struct Engine;

[[nodiscard]] std::expected<void, ClientError> detach_device(Engine& engine, std::uint64_t revoked_at_ms);

}  // namespace qv::client
