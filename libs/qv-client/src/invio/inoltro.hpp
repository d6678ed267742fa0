#pragma once
// Forwarding a stored one-to-one message to another contact. An attachment goes with a fresh
// upload of its own, under a new id and key: the copy never shares the source's blob.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/invio.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/store/messaggi/righe.hpp"

namespace qv::client {

struct Engine;

protocol::MessageBody mark_forwarded(protocol::MessageBody body, bool inoltrato);

// The copy's body; its attachment is the one the caller gives, the fresh upload's.
protocol::MessageBody forwarded_body(const protocol::SealedMessage& m,
                                     const std::optional<protocol::AttachmentRef>& nuovo);

[[nodiscard]] boost::asio::awaitable<std::expected<std::string, ClientError>> forward_message(
    std::shared_ptr<Engine> engine, store::StoredMessage message, protocol::IdentityAddress from_peer,
    std::string to_username);

}  // namespace qv::client
