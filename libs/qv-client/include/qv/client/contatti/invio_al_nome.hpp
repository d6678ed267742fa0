#pragma once
// Once a request is accepted, the peer hears from us with a body that shows nothing.

#include <expected>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"

namespace qv::client {

struct Engine;

// A contact without a valid username is not nudged, and that is no error.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> nudge_peer_by_username(Engine& engine,
                                                                                              std::string_view peer);

}  // namespace qv::client
