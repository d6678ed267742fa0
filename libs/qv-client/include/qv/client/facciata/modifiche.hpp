#pragma once
// The interface's entries on a one-to-one message that already exists: editing one of ours,
// reacting to one, sending one of ours again, and forwarding one to another person. Each runs the suspended-account guard and
// checks the username before the engine is reached.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "qv/client/errore/client_error.hpp"

namespace qv::client {

class Client;

[[nodiscard]] std::expected<void, ClientError> edit(Client& client, std::string_view peer, std::string message_uid,
                                      std::string text);
// An empty emoji takes our reaction back.
[[nodiscard]] std::expected<void, ClientError> react_blocking(Client& client, std::string_view peer, std::string message_uid,
                                       std::string emoji);
// The message's own row and uid are sent again; the send's id text.
[[nodiscard]] std::expected<std::string, ClientError> resend(Client& client, std::int64_t message_id);
// The message of the conversation with `from_peer` (an address text) as a new message to
// `to_username`, named by its uid or by its row id; the send's id text.
[[nodiscard]] std::expected<std::string, ClientError> forward_blocking(Client& client, std::string_view to_username, std::string from_peer,
                                                std::string message_uid);
[[nodiscard]] std::expected<std::string, ClientError> forward_by_id_blocking(Client& client, std::string_view to_username,
                                                   std::string from_peer, std::int64_t message_id);

}  // namespace qv::client
