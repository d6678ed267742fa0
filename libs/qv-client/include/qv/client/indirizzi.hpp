#pragma once
// Account addresses as the facade reads them from the interface, and the name that error
// texts show for a peer.

#include <expected>
#include <string>
#include <string_view>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/comune/address.hpp"

namespace qv::client {

// Fails with `backup` and the text naming the part that does not read.
[[nodiscard]] std::expected<protocol::IdentityAddress, ClientError> parse_address(std::string_view text);

// An address or a placeholder name becomes "Sconosciuto · " and its six-digit tag; any other
// text stays as it is.
std::string peer_label(std::string_view peer);

}  // namespace qv::client
