#pragma once
// Files into a group: an upload is made for the group once the group is known here, a ready
// upload becomes a group message that carries it, and a voice note and a sticker go up and out
// in one call. The bookkeeping of the upload follows the send: once a row
// of the message stands the upload counts as sent, even when its delivery failed.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "qv/client/allegati.hpp"
#include "qv/client/invio.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/messaggi/vocale.hpp"

namespace qv::client {
struct Engine;
}

namespace qv::client::gruppi {

// `gruppo` "gruppo non valido", "gruppo sconosciuto" or a group waiting to take us back are
// refused before anything goes up.
[[nodiscard]] boost::asio::awaitable<std::expected<AllegatoCaricato, ClientError>> upload_for_group(
    std::shared_ptr<Engine> engine, std::string group_id, UploadRequest richiesta);

struct AllegatoDaMandare {
  std::string group_id;
  std::uint64_t numero = 0;
  // The recorder's duration and waveform, for a voice note.
  std::optional<protocol::VoceGrezza> voce;
  std::string text;
};

// `caricato_sconosciuto` for a number that is no ready upload made for this group, or one that
// a send already took.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> send_group_attachment(
    std::shared_ptr<Engine> engine, AllegatoDaMandare allegato);
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> send_uploaded_to_group(
    std::shared_ptr<Engine> engine, std::string group_id, std::string didascalia, std::uint64_t numero);
// A failed send frees what the upload holds at the service.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> send_group_voice_note(
    std::shared_ptr<Engine> engine, std::string group_id, NotaVocale nota);
// The emoji, when there is one, is the message's text.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> send_group_sticker(
    std::shared_ptr<Engine> engine, std::string group_id, std::filesystem::path immagine,
    std::optional<std::string> emoji);

}  // namespace qv::client::gruppi
