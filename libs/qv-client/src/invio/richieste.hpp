#pragma once
// The rule of a chat that is still a request: nothing goes out in it until it is accepted but a
// call proposal, which accepts it, and the group kinds, which start flows of their own. Every
// refusal names the chat as the conversation list shows it.

#include <expected>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/messaggi/contact.hpp"
#include "qv/protocol/messaggi/message_body.hpp"

namespace qv::client {

// Nothing for an accepted chat.
[[nodiscard]] std::expected<void, ClientError> refuse_if_request(const protocol::Contact& contact);

// True when this send accepts the counterpart's pending request.
[[nodiscard]] std::expected<bool, ClientError> request_gate(const protocol::Contact& contact,
                                                            const protocol::MessageBody& body);

}  // namespace qv::client
