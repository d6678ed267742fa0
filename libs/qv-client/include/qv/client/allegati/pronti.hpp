#pragma once
// Attachments uploaded ahead of their message: a picked file left ready under its upload
// number until a message claims it, and what becomes of the upload once the message stands,
// fails or is given up.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "qv/client/allegati/caricamenti.hpp"
#include "qv/client/allegati/caricamento.hpp"
#include "qv/client/errore/client_error.hpp"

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

// The file name an upload takes from its path: its last part when it is UTF-8, else "allegato".
std::string upload_file_name(const std::filesystem::path& percorso);

// `bloccato` for a contact of that username that is blocked.
[[nodiscard]] std::expected<void, ClientError> refuse_blocked_peer(Engine& engine, std::string_view username);

// Checks the destination, then uploads for it; the upload stays ready under its number.
[[nodiscard]] boost::asio::awaitable<std::expected<AllegatoCaricato, ClientError>> upload_for_destination(
    std::shared_ptr<Engine> engine, UploadRequest richiesta);
[[nodiscard]] boost::asio::awaitable<std::expected<AllegatoCaricato, ClientError>> upload_chosen_file(
    std::shared_ptr<Engine> engine, FileScelto file);
UploadRequest chosen_file_upload(FileScelto file);

// Whether the attachment's upload record still holds a reservation at the service.
bool upload_holds_token(Engine& engine, std::string_view attachment_id);
// The upload record goes once the finished upload is taken, unless it still holds a reservation
// or the attachment waits on this device to go up: its message is sent once it has.
void release_ready_upload_record(Engine& engine, const Caricato& caricato);

// A photo to be seen a limited number of times goes without caption; checked before the claim,
// so that a refused send leaves the upload ready.
[[nodiscard]] std::expected<void, ClientError> refuse_caption_of_limited_view(Engine& engine, std::uint64_t numero,
                                                                            std::string_view didascalia);
// Takes the ready upload made for the conversation (`gruppo` 1 for a group) out of the registry
// for one send; an upload that still holds a reservation shows again as waiting meanwhile.
[[nodiscard]] std::expected<Caricato, ClientError> claim_for_send(Engine& engine, std::uint64_t numero,
                                                                std::string_view destinazione, std::uint8_t gruppo);
// After the send: `sta` when a message now stands that carries it, `riuscito` when the send
// succeeded; a failed one is no upload of this run any more.
void settle_after_send(Engine& engine, std::uint64_t numero, const Caricato& caricato, bool sta, bool riuscito);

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

// A voice note or a sticker whose send fails leaves nothing behind at the service.
template <class T>
[[nodiscard]] boost::asio::awaitable<std::expected<T, ClientError>> release_unless_sent(
    std::shared_ptr<Engine> engine, std::uint64_t numero, boost::asio::awaitable<std::expected<T, ClientError>> invio) {
  auto inviato = co_await std::move(invio);
  if (!inviato) co_await settle_attachment_upload(engine, numero);
  co_return inviato;
}

}  // namespace qv::client
