#pragma once
// Revoking a group's link: the record's link first, which must succeed, then the group's door,
// out of our first-contact state and withdrawn at the service with the requests that came
// through it. The door part never fails the revocation: a door the service did not take back
// waits in "porte_da_ritirare".

#include <expected>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"

namespace qv::client {
struct Engine;
}

namespace qv::client::gruppi {

// A group that is not ours succeeds and changes nothing.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> revoke_group_link(Engine& engine,
                                                                                        std::string group_id);

}  // namespace qv::client::gruppi
