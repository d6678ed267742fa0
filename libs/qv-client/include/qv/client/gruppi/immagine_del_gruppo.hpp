#pragma once
// A group's image set for every member: the picture goes up as an attachment first, then the
// change reaches the members as a control of the group.

#include <expected>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/bytes.hpp"

namespace qv::client {
struct Engine;
}

namespace qv::client::gruppi {

// Empty bytes take the image away. Nothing goes up for a group this device does not hold,
// nor while the line to the service is down.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> set_group_image(Engine& engine,
                                                                                     std::string group_id,
                                                                                     Bytes immagine, std::string mime);

}  // namespace qv::client::gruppi
