#pragma once
// Files sent straight between devices. This device carries no direct channel yet, so no
// transfer ever runs here: a peer's signal finds nothing to answer it.

#include <expected>
#include <string_view>

#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/messaggi/file_diretto.hpp"

namespace qv::client {

struct Engine;

void handle_direct_file_signal(Engine& engine, const protocol::IdentityAddress& sender, const Uuid& sender_device,
                               const protocol::FileDiretto& signal);

// Whether the blob was uploaded on request for a direct transfer that is over: its marker
// existed and no transfer of it runs. The marker goes whenever it is found.
std::expected<bool, ClientError> direct_file_upload_done(Engine& engine, std::string_view blob_id);

}  // namespace qv::client
