#pragma once
// Texts that come from outside are refused when they are not UTF-8, before anything is stored
// or sent: the record writer would keep them with U+FFFD in place of the bad bytes, which is
// not what the user wrote. The refusal is the protocol's "corpo non UTF-8".

#include <expected>
#include <string_view>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/messaggi/message_body.hpp"

namespace qv::client {

[[nodiscard]] std::expected<void, ClientError> check_utf8(std::string_view text);
// Every text of the body, however nested.
[[nodiscard]] std::expected<void, ClientError> check_body_utf8(const protocol::MessageBody& body);

}  // namespace qv::client
