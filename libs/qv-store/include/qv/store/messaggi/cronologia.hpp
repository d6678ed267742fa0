#pragma once
// Reading one-to-one conversations: the newest messages, the last one the chat list shows,
// a message by its uid, and the search over every conversation and group at once. A
// conversation without a key has no readable rows; a row that does not open is an error.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "qv/protocol/comune/address.hpp"
#include "qv/store/messaggi/righe.hpp"

namespace qv::store {

// The newest `count` messages, oldest first; call rows included, duplicate call rows never.
[[nodiscard]] Result<std::vector<StoredMessage>> list_messages_page(Store& store, const protocol::IdentityAddress& peer,
                                                      std::uint64_t count);
// The newest message with something to show: no system line, no empty message (a deleted one
// counts), and a call row only when asked for.
[[nodiscard]] Result<std::optional<StoredMessage>> last_shown_message(Store& store, const protocol::IdentityAddress& peer,
                                                        bool include_call_rows);
// Whether the newest incoming row, system lines of other kinds passed over, is already the
// line that a message did not open.
[[nodiscard]] Result<bool> newest_incoming_is_non_aperto(Store& store, const protocol::IdentityAddress& peer);
// The first row of the conversation whose record has this uid.
[[nodiscard]] Result<std::optional<std::pair<std::int64_t, protocol::SealedMessage>>> messages_of_peer(
    Store& store, std::string_view address_text, const Key32& key, std::string_view uid, Direzione direzione);
// Newest first over one-to-one and group messages; on equal times the one-to-one message
// comes first.
[[nodiscard]] Result<std::vector<StoredMessage>> search_all_messages(Store& store, std::string_view query, std::uint64_t limit);

}  // namespace qv::store
