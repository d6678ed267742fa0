#pragma once
// How one group is kept: on this device alone its flags, silence, read mark and disappearing
// timer; for every member its image.

#include <expected>
#include <string>
#include <string_view>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/gruppi.hpp"
#include "qv/crypto/bytes.hpp"

namespace qv::client {

class Client;

using GroupStatePatch = gruppi::GroupStatePatch;

// Nothing is sent to anyone; the read mark never moves back, and reading clears the manual
// unread mark unless the patch sets it. A group without a name and members is unknown.
[[nodiscard]] std::expected<void, ClientError> set_group_state(Client& client, std::string_view group_id,
                                                               const GroupStatePatch& patch);
// Empty bytes take the image away.
[[nodiscard]] std::expected<void, ClientError> set_group_image(Client& client, std::string_view group_id, Bytes immagine,
                                                               std::string mime);

}  // namespace qv::client
