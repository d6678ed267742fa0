#pragma once
// Attachments into conversations: the message that takes a ready upload, and the voice notes
// and stickers that go up and out in one call. Every send claims the ready upload first, so
// that one upload is carried by one message only.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "qv/client/allegati.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/client/invio.hpp"
#include "qv/protocol/messaggi/message_body.hpp"

namespace qv::client {

struct Engine;

// The message around a claimed upload's reference.
using CorpoDelCaricato = std::function<protocol::MessageBody(const protocol::AttachmentRef&)>;
// Claims the ready upload for the username, sends the body built around it and settles the
// registry and the upload record by whether a message now stands.
[[nodiscard]] boost::asio::awaitable<std::expected<std::string, ClientError>> send_claimed_upload(
    std::shared_ptr<Engine> engine, std::string username, std::uint64_t numero, CorpoDelCaricato corpo);

}  // namespace qv::client
