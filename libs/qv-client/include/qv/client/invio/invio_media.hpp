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
#include "qv/protocol/messaggi/message_body.hpp"

namespace qv::client {

struct Engine;

struct NotaVocale {
  Bytes registrazione;
  std::string mime;
  protocol::VoceGrezza voce;
  std::optional<std::string> reply_to;
};

// A voice note goes up as "vocale", a sticker as "sticker" in image/png.
UploadRequest voice_note_upload(NotaVocale& nota, Destinazione destinazione);
UploadRequest sticker_upload(std::filesystem::path immagine, Destinazione destinazione, bool park_now);

[[nodiscard]] boost::asio::awaitable<std::expected<std::string, ClientError>> send_uploaded_attachment(
    std::shared_ptr<Engine> engine, std::string username, std::string didascalia, std::uint64_t numero,
    std::optional<std::string> reply_to);
[[nodiscard]] boost::asio::awaitable<std::expected<std::string, ClientError>> send_voice_note(
    std::shared_ptr<Engine> engine, std::string username, NotaVocale nota);
[[nodiscard]] boost::asio::awaitable<std::expected<std::string, ClientError>> send_sticker(
    std::shared_ptr<Engine> engine, std::string username, std::filesystem::path immagine,
    std::optional<std::string> emoji, bool park_now);

// The message around a claimed upload's reference.
using CorpoDelCaricato = std::function<protocol::MessageBody(const protocol::AttachmentRef&)>;
// Claims the ready upload for the username, sends the body built around it and settles the
// registry and the upload record by whether a message now stands.
[[nodiscard]] boost::asio::awaitable<std::expected<std::string, ClientError>> send_claimed_upload(
    std::shared_ptr<Engine> engine, std::string username, std::uint64_t numero, CorpoDelCaricato corpo);

}  // namespace qv::client
