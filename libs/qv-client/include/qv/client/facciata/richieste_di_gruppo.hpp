#pragma once
// The interface's decisions on a group someone added the user to: take it, refuse it, or block
// whoever invited and refuse it.

#include <expected>
#include <string>
#include <string_view>

#include "qv/client/errore/client_error.hpp"

namespace qv::client {

class Client;

// False, and nothing changed, when the group is not a pending invitation here.
[[nodiscard]] std::expected<bool, ClientError> accept_group_request(Client& client, std::string_view group_id);
[[nodiscard]] std::expected<bool, ClientError> refuse_group_request(Client& client, std::string_view group_id);
// The inviter's address text.
[[nodiscard]] std::expected<std::string, ClientError> block_group_inviter(Client& client, std::string_view group_id);

}  // namespace qv::client
