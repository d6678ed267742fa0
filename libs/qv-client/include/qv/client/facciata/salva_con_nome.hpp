#pragma once
// Saving the attachment of a one-to-one message to a path the user picked: first asking the
// sender's device for it directly, then saving from whatever now holds it.

#include <cstdint>
#include <expected>
#include <filesystem>

#include "qv/client/allegati.hpp"
#include "qv/client/diretto/file_diretti.hpp"
#include "qv/client/errore/client_error.hpp"

namespace qv::client {

class Client;

struct SalvatoConNome {
  Scaricato salvato;
  TentativoDiretto diretto;
};

// Fails only when the save fails. A direct transfer that completed one left half done tells
// the sender we have collected the attachment.
[[nodiscard]] std::expected<SalvatoConNome, ClientError> save_attachment_as(Client& client, std::int64_t riga,
                                                              std::filesystem::path destinazione);

}  // namespace qv::client
