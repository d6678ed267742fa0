#pragma once
// The interface's entries that put content into one group or read its history: a text or a
// reply, a reaction, a vote, a poll, a deletion for everyone, and a page of messages. Each runs
// one group operation and returns its result unchanged; the texts only have to be UTF-8.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/protocol/messaggi/sealed_group_message.hpp"
#include "qv/store/gruppi/messaggi_di_gruppo.hpp"

namespace qv::client {

class Client;

using GroupMessageRow = store::GroupMessageRecord<protocol::SealedGroupMessage>;

// What an own message that never left is told when we are no longer in the group.
inline constexpr std::string_view kFuoriDalGruppo = "fuori_dal_gruppo";

// No suspended-account guard: the history stays readable. Oldest first, at most `limit` rows
// strictly before the cursor.
[[nodiscard]] std::expected<std::vector<GroupMessageRow>, ClientError> group_messages_page(
    Client& client, std::string_view group_id, std::optional<store::GroupCursor> cursor, std::uint32_t limit);

// One row as the pages show it; none when the group has no such row.
[[nodiscard]] std::expected<std::optional<GroupMessageRow>, ClientError> group_message_row(Client& client,
                                                                                          std::string_view group_id,
                                                                                          std::int64_t riga);
[[nodiscard]] std::expected<void, ClientError> send_to_group_blocking(Client& client, std::string_view group_id,
                                                                      std::string body);
[[nodiscard]] std::expected<void, ClientError> reply_to_group_blocking(Client& client, std::string_view group_id,
                                                                       std::string body, std::string reply_to);
// An empty emoji withdraws the reaction, an empty list of choices the vote.
[[nodiscard]] std::expected<void, ClientError> react_in_group_blocking(Client& client, std::string_view group_id,
                                                                       std::string message_uid, std::string emoji);
[[nodiscard]] std::expected<void, ClientError> vote_blocking(Client& client, std::string_view group_id,
                                                             std::string message_uid, Bytes scelte);
[[nodiscard]] std::expected<void, ClientError> send_poll_blocking(Client& client, std::string_view group_id,
                                                                  std::string question, std::vector<std::string> options,
                                                                  bool multiple);
[[nodiscard]] std::expected<void, ClientError> delete_group_message_blocking(Client& client, std::string_view group_id,
                                                                             std::string message_uid);

}  // namespace qv::client
