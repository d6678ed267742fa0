#pragma once
// The account's archives from the interface: writing one for a purpose, sealed under a
// passphrase or clear, to a path the user picked; importing one the user chose, whole or not
// at all. Both report their progress, then their outcome, as events. And the account's history
// to our other devices, which take it in as it arrives.

#include <cstdint>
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

// A backup into a PC that holds no account yet; refused, nothing written, on one that holds one.
// The program then opens again on the folder, as the device the backup was made on.
[[nodiscard]] std::expected<ConteggiDellArchivio, ClientError> restore_archive_file(
    Client& client, const std::filesystem::path& archivio, const std::optional<SecretString>& passphrase);

struct CronologiaMandata {
  std::uint64_t frame = 0;
  std::uint64_t allegati = 0;
  std::uint64_t dispositivi = 0;
};

// A device-transfer archive under a fresh random key, written into the temporary folder, sent
// up and announced to every other active device of the account, then removed from here.
[[nodiscard]] std::expected<CronologiaMandata, ClientError> send_history_to_own_devices(Client& client);

}  // namespace qv::client
