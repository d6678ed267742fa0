#pragma once
// The facade over attachments: the uploads of this run (protecting a ready one, cancelling,
// listing), the upload of a picked file and the send that takes it, and the attachment of a
// stored message with its plaintext or saved to a file.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/client/allegati.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/messaggi/allegato.hpp"

namespace qv::client {

class Client;

struct AllegatoDelMessaggio {
  protocol::AttachmentRef allegato;
  // Who sent it, for a received message's own attachment.
  std::optional<std::string> username;
  bool operator==(const AllegatoDelMessaggio&) const = default;
};

[[nodiscard]] std::expected<void, ClientError> proteggi_caricato(Client& client, std::uint64_t pronto, bool protetto);
bool annulla_caricamento(Client& client, std::uint64_t chiave);
// A ready upload no send has taken goes with its local copy and its blob at the service; an
// upload still running is stopped as by a cancel. False for one a send took, or no such number.
bool forget_uploaded_blocking(Client& client, std::uint64_t pronto);
std::vector<TransferItem> caricamenti_in_corso(Client& client);

// From the local copy when it opens, else from the service.
[[nodiscard]] std::expected<Bytes, ClientError> attachment_plaintext(Client& client, protocol::AttachmentRef ref);
[[nodiscard]] std::expected<AllegatoDelMessaggio, ClientError> message_attachment(Client& client, std::int64_t riga);
// The fetched plaintext, once the message still carries the same attachment after the fetch.
[[nodiscard]] std::expected<Bytes, ClientError> message_attachment_plaintext(Client& client, std::int64_t riga);
// The same for the picture of the message's link preview, whatever else the message carries.
[[nodiscard]] std::expected<Bytes, ClientError> message_preview_image_plaintext(Client& client, std::int64_t riga);
// From the local copy or the service, through a temporary sibling: a failed save leaves the
// file at the path as it was.
[[nodiscard]] std::expected<Scaricato, ClientError> save_message_attachment(Client& client, std::int64_t riga,
                                                              std::filesystem::path destinazione);

// The same three for a group message: its row in that group.
[[nodiscard]] std::expected<protocol::AttachmentRef, ClientError> group_message_attachment(Client& client,
                                                                                         std::string_view group_id,
                                                                                         std::int64_t riga);
[[nodiscard]] std::expected<Bytes, ClientError> group_message_attachment_plaintext(Client& client, std::string_view group_id,
                                                                                 std::int64_t riga);
// A message deleted or changed while its attachment was written leaves no file at the path.
[[nodiscard]] std::expected<Scaricato, ClientError> save_group_attachment(Client& client, std::string_view group_id,
                                                                        std::int64_t riga,
                                                                        std::filesystem::path destinazione);

// The upload's number, for the send that follows and for cancelling. The file, for a person or
// a group, is sealed into the media folder and waits there: the send writes its row at once and
// the row's own upload takes it up from the sealed copy, so that a program stopped midway keeps
// the row and resumes.
[[nodiscard]] std::expected<std::uint64_t, ClientError> upload_file_blocking(Client& client, std::filesystem::path percorso,
                                                          std::string mime, std::string destinazione, bool gruppo);
[[nodiscard]] std::expected<std::string, ClientError> send_uploaded_blocking(Client& client, std::string username, std::string didascalia,
                                                       std::uint64_t pronto, std::optional<std::string> reply_to);

}  // namespace qv::client
