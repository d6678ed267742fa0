#pragma once
// Unsent drafts of conversations and groups, deleting one message on this device only, and a
// conversation's disappearing-message timer.
//
// Locked and hidden content: `draft_list` returns the drafts of hidden and locked
// conversations (only severed counterparts are left out); the caller applies discretion.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "qv/client/errore/client_error.hpp"

namespace qv::client {

class Client;

struct DraftItem {
  // "peer" or "group".
  std::string kind;
  // The canonical address text or the group id.
  std::string id;
  std::string text;
  std::int64_t at_ms = 0;
  bool operator==(const DraftItem&) const = default;
};

// The one-to-one drafts first, then the group drafts, each newest first.
[[nodiscard]] std::expected<std::vector<DraftItem>, ClientError> draft_list(Client& client);
// An empty text removes the draft; neither checks that the contact or group exists.
[[nodiscard]] std::expected<void, ClientError> set_draft(Client& client, std::string_view peer, std::string_view text);
[[nodiscard]] std::expected<void, ClientError> set_group_draft(Client& client, std::string_view group_id, std::string_view text);
// Local only: nothing goes to the counterpart or to our other devices. False when the id is
// not a message of that conversation.
[[nodiscard]] std::expected<bool, ClientError> delete_for_me(Client& client, std::string_view peer, std::int64_t message_id);
// Seconds; 0 when the conversation has no timer.
[[nodiscard]] std::expected<std::uint32_t, ClientError> disappearing_timer(Client& client, std::string_view peer);

}  // namespace qv::client
