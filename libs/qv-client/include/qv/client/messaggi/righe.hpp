#pragma once
// The message row a body writes, whichever side writes it: the row itself, the body a stored
// row sends again, when a new row expires, and the conversation accepted by a message.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/messaggi/allegato.hpp"
#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/protocol/messaggi/sealed_message.hpp"
#include "qv/store/base/store.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"

namespace qv::client {

struct Engine;

// A version 4 UUID in hyphenated lower-case text.
std::string fresh_uuid_text();

// The row a body writes; its direction, time, state, expiry and archive recipients are the
// caller's.
store::NewMessage message_row_of_body(const protocol::IdentityAddress& peer, const protocol::MessageBody& body,
                                      std::string_view uid, const std::optional<protocol::AttachmentRef>& attachment);

// What a stored one-to-one message sends again: its structured part, else its text or its
// attachment rebuilt, forwarded again when it was.
protocol::MessageBody body_for_resend(const protocol::SealedMessage& message);

// When a new row of the conversation written at `at_ms` expires: none without a timer.
[[nodiscard]] std::expected<std::optional<std::uint64_t>, ClientError> message_expiry(store::Store& store,
                                                                        const protocol::IdentityAddress& peer,
                                                                        std::uint64_t at_ms);

// The conversation's pending request, accepted.
[[nodiscard]] std::expected<void, ClientError> accept_conversation(Engine& engine, const protocol::IdentityAddress& peer);

}  // namespace qv::client
