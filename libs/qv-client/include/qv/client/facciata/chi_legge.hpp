#pragma once
// Who can read a conversation, for the card the interface shows.

#include <expected>
#include <string_view>

#include "qv/client/dispositivi.hpp"
#include "qv/client/errore/client_error.hpp"

namespace qv::client {

class Client;

// `peer` is trimmed of white space; empty, the card holds this account's devices only.
[[nodiscard]] std::expected<ReadersCard, ClientError> who_reads(Client& client, std::string_view peer);

}  // namespace qv::client
