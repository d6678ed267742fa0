#pragma once
// The account's archives from the interface: writing one for a purpose, sealed under a
// passphrase or clear, to a path the user picked; importing one the user chose, whole or not
// at all. Both report their progress, then their outcome, as events.

#include <expected>
#include <filesystem>
#include <optional>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/importo_dell_archivio.hpp"
#include "qv/client/scrittore_di_esportazione.hpp"
#include "qv/crypto/secret.hpp"

namespace qv::client {

class Client;

[[nodiscard]] std::expected<ArchivioScritto, ClientError> export_account_archive(Client& client,
                                                                                const ArchivioDaScrivere& archivio);
// Refused on a PC that is not yet one of the account's devices.
[[nodiscard]] std::expected<ConteggiDellArchivio, ClientError> import_archive_file(
    Client& client, const std::filesystem::path& archivio, const std::optional<SecretString>& passphrase);

}  // namespace qv::client
