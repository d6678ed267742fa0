#pragma once
// "Passa dal server" belongs to the account: each device keeps a copy with a generation (a
// time in ms), carries it in what it sends to our own address, takes a newer one reported by
// another of our devices, and announces its own changes.

#include <cstdint>
#include <expected>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "qv/client/contatti.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/store/account/passa_dal_server.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

struct Engine;

// After repairing an "on" whose generation is missing or too far ahead.
[[nodiscard]] std::expected<store::PassaDalServer, ClientError> passa_dal_server_state(store::Store& store, std::uint64_t now_ms);

}  // namespace qv::client
