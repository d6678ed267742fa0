#pragma once
// The interface's message entries beyond plain text: a text with its link preview, read
// receipts as the user's settings allow them, whether typing indicators are on, and deleting
// one of our messages for everyone. The peer is a username, normalised here.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/bytes.hpp"

namespace qv::client {

class Client;

// A preview as the desktop fetched it; the image is already a JPEG.
struct AnteprimaDaMandare {
  std::string url;
  std::string titolo;
  std::string descrizione;
  std::optional<Bytes> immagine;
};

// The preview goes only while its address stands in the text as a whole word; its image is
// uploaded first, and only then.
[[nodiscard]] std::expected<std::string, ClientError> send_con_anteprima(Client& client, std::string_view peer, std::string text,
                                                           AnteprimaDaMandare anteprima,
                                                           std::optional<std::string> reply_to);
// The conversation's own choice wins over the global switch; a setting that does not read
// sends nothing and is no failure.
[[nodiscard]] std::expected<void, ClientError> send_read_receipt(Client& client, std::string_view peer,
                                                   std::vector<std::string> uids);
// Never fails: on unless the user switched it off.
bool typing_indicator_enabled(Client& client);
[[nodiscard]] std::expected<void, ClientError> delete_for_everyone(Client& client, std::string_view peer, std::string message_uid);

}  // namespace qv::client
