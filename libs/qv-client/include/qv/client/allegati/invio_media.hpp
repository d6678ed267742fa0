#pragma once
// Attachments into conversations: a picked file uploaded ahead of its message and left ready
// under its upload number, the message that later takes it, and the voice notes and stickers
// that go up and out in one call. Every send claims the ready upload first, so that one
// upload is carried by one message only.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "qv/client/allegati/caricamenti.hpp"
#include "qv/client/allegati/caricamento.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/messaggi/message_body.hpp"

namespace qv::client {

struct Engine;

struct FileScelto {
  std::filesystem::path percorso;
  std::string mime;
  // A username, or a group's id.
  std::string destinazione;
  bool gruppo = false;
  bool park_now = false;
};

struct NotaVocale {
  Bytes registrazione;
  std::string mime;
  protocol::VoceGrezza voce;
  std::optional<std::string> reply_to;
};

// The file name an upload takes from its path: its last part when it is UTF-8, else "allegato".
std::string upload_file_name(const std::filesystem::path& percorso);

// `bloccato` for a contact of that username that is blocked.
[[nodiscard]] std::expected<void, ClientError> refuse_blocked_peer(Engine& engine, std::string_view username);

// Checks the destination, then uploads for it; the upload stays ready under its number.
[[nodiscard]] boost::asio::awaitable<std::expected<AllegatoCaricato, ClientError>> upload_for_destination(
    std::shared_ptr<Engine> engine, UploadRequest richiesta);
[[nodiscard]] boost::asio::awaitable<std::expected<AllegatoCaricato, ClientError>> upload_chosen_file(
    std::shared_ptr<Engine> engine, FileScelto file);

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

// A message stands: the ready upload leaves the registry. None stands: the record is written
// again when it holds no token, and the upload can be claimed again.
void settle_claimed_upload(Engine& engine, std::uint64_t numero, const Caricato& caricato, bool sta);
// An upload that still holds a reservation shows again as waiting, under the same number.
void register_waiting_upload(Engine& engine, std::uint64_t numero, const Caricato& caricato);
// The attachment is no upload of this run any more.
void forget_upload(Engine& engine, std::string_view attachment_id);
// A ready upload given up by its caller: its number goes, and what it holds at the service.
// False when no unclaimed ready upload had that number.
[[nodiscard]] boost::asio::awaitable<bool> settle_attachment_upload(std::shared_ptr<Engine> engine,
                                                                    std::uint64_t numero);

}  // namespace qv::client
