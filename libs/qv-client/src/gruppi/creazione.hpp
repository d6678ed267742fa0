#pragma once
// A new group with this device as its only member and administrator. Its delivery token is
// registered before anything of it is saved, and a failure after the group is made forgets it
// from the participant: a failed creation leaves nothing of the group behind.

#include <expected>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"

namespace qv::client {

struct Engine;

// The caller holds the group operations' lock and refuses an empty name beforehand.
[[nodiscard]] boost::asio::awaitable<std::expected<protocol::GroupInfo, ClientError>> create_group(
    Engine& engine, std::string name, bool aggiungono_solo_amministratori);

}  // namespace qv::client
