/*
 * Declares paged reading, removal, clearing and unseen tracking of call log entries, each call
 * returning its result or a ClientError.
 */
#pragma once
// The call log for the interface's commands, on the client's engine: see registro_chiamate.hpp.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/registro_chiamate.hpp"

namespace qv::client {

class Client;

// The cursor has no default argument: a caller without one passes std::nullopt.
[[nodiscard]] std::expected<std::vector<CallLogItem>, ClientError> call_log_page(Client& client, std::uint32_t limite,
                                                                                 const std::optional<CallLogCursor>& cursor);
[[nodiscard]] std::expected<bool, ClientError> call_log_remove(Client& client, std::string_view id);
[[nodiscard]] std::expected<std::uint64_t, ClientError> call_log_clear(Client& client);
[[nodiscard]] std::expected<std::uint64_t, ClientError> call_log_mark_seen(Client& client);
// A count of 0 is still a success, so the returned object tests true; compare the number inside.
[[nodiscard]] std::expected<std::uint64_t, ClientError> call_log_unseen_count(Client& client);
// The row is named by an integer here, not by the text id that call_log_remove takes.
[[nodiscard]] std::expected<bool, ClientError> call_log_row_unseen(Client& client, std::int64_t message_id);

}  // namespace qv::client
