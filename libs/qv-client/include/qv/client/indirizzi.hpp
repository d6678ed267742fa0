#pragma once
// Account addresses as the facade reads them from the interface.

#include <expected>
#include <string>
#include <string_view>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/errore/etichetta.hpp"
#include "qv/protocol/comune/address.hpp"

namespace qv::client {

// Fails with `backup` and the text naming the part that does not read.
[[nodiscard]] std::expected<protocol::IdentityAddress, ClientError> parse_address(std::string_view text);

}  // namespace qv::client
