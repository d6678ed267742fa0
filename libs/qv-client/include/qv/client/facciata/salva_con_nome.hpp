#pragma once
// Saving the attachment of a one-to-one message to a path the user picked: first asking the
// sender's device for it directly, then saving from whatever now holds it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>

#include "qv/client/allegati.hpp"
#include "qv/client/diretto/file_diretti.hpp"
#include "qv/client/errore/client_error.hpp"

namespace qv::client {

class Client;

struct SalvatoConNome {
  Scaricato salvato;
  DirectFetchReport diretto;
};

// The direct fetch of the message's missing pieces, with what the account allows.
DirectFetchReport request_direct_file(Client& client, std::int64_t riga);

// The latest direct fetch of the message's attachment in this run; none when none began, or
// the message carries no attachment.
std::optional<ScaricamentoDiretto> direct_fetch_of_row(Client& client, std::int64_t riga);

// Fails only when the save fails. A save that had to bring the attachment, directly or from the
// service, tells the sender we have collected it.
[[nodiscard]] std::expected<SalvatoConNome, ClientError> save_attachment_to_path(Client& client, std::int64_t riga,
                                                              std::filesystem::path destinazione);

}  // namespace qv::client
