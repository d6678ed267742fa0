#pragma once
// The interface's entries that put one-to-one content on its way: a text (a reply too), the
// typing signal, and the conversation's timer for disappearing messages. Each hands the
// normalised username to one engine operation and returns its result unchanged.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "qv/client/errore/client_error.hpp"

namespace qv::client {

class Client;

// The text goes untrimmed; the send's id text.
std::expected<std::string, ClientError> send_message(Client& client, std::string_view peer, std::string text,
                                                     std::optional<std::string> reply_to);
// With the user's typing indicators off nothing is sent and nothing about the peer is checked.
std::expected<void, ClientError> send_typing(Client& client, std::string_view peer, bool active);
// No suspended-account guard: the timer is the user's own setting and is stored in any case.
std::expected<void, ClientError> set_disappearing(Client& client, std::string_view peer, std::uint32_t seconds);

}  // namespace qv::client
