/*
 * Declares the calls by which a contact is severed, restored or destroyed and a chat cleared, all
 * on one Client passed by reference. Each returns its result or a ClientError.
 */
#pragma once
// Severed contacts and cleared chats for the interface's commands, on the client's engine: see
// contatti.hpp.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "qv/client/contatti.hpp"
#include "qv/client/errore/client_error.hpp"

namespace qv::client {

class Client;

// A condition on the returned object tests only that no error came back: a successful false still
// passes, so read the bool inside.
[[nodiscard]] std::expected<bool, ClientError> sever_contact(Client& client, std::string_view peer);
[[nodiscard]] std::expected<store::RestoreOutcome, ClientError> restore_severed(Client& client, std::string_view peer);
[[nodiscard]] std::expected<bool, ClientError> destroy_severed_now(Client& client, std::string_view peer);
[[nodiscard]] std::expected<std::uint64_t, ClientError> expire_severed_command(Client& client);
[[nodiscard]] std::expected<std::vector<SeveredContact>, ClientError> contatti_recisi(Client& client);
// An empty optional is a success, distinct from an error: check both layers before dereferencing.
[[nodiscard]] std::expected<std::optional<RecisoDellInvito>, ClientError> invite_severed_contact(Client& client,
                                                                                         std::string_view text);
[[nodiscard]] std::expected<bool, ClientError> clear_chat(Client& client, std::string_view peer);
[[nodiscard]] std::expected<bool, ClientError> clear_group_chat(Client& client, std::string_view group_id);

}  // namespace qv::client
