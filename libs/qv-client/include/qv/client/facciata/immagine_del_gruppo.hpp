#pragma once
// A group's image, for showing or saving it.

#include <expected>
#include <optional>
#include <string_view>

#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/bytes.hpp"

namespace qv::client {

class Client;

// Nothing for a group we do not hold, one whose record no longer reads, or one without image.
[[nodiscard]] std::expected<std::optional<Bytes>, ClientError> group_image_plaintext(Client& client, std::string_view group_id);

}  // namespace qv::client
