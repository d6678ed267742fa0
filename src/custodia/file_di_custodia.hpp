#pragma once
// The custody's small files: how each is written, read and removed. Failures are the path,
// ": " and the system's error text.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "lib/fatto.hpp"
#include "lib/nomi_della_cartella.hpp"
#include "nucleo/percorsi.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"

namespace qv::desktop {

std::string path_error_text(const std::filesystem::path& path, const std::error_code& errore);
// The sibling that a write goes through: the extension replaced by "nuova".
std::filesystem::path sibling_of(const std::filesystem::path& path);

Fatto write_file_atomically(const std::filesystem::path& path, ByteView bytes);
Fatto remove_file_if_present(const std::filesystem::path& path);
Fatto recreate_folder(const std::filesystem::path& path);
// A link where the folder belongs is removed as a link, its target left alone.
Fatto empty_folder(const std::filesystem::path& path);
// A folder itself, not a link to one: the only kind whose entries are ours to delete.
bool is_real_folder(const std::filesystem::path& path);
// The row's whole file in the data folder `dati`; none when missing. A link, anything but a regular
// file and a file past the row's limit are refused, in words that name it.
[[nodiscard]] std::expected<std::optional<SecretBytes>, std::string> read_file_if_present(const std::filesystem::path& dati,
                                                                                        const store::Voce& voce);

// A count that does not read counts as 5, the first with a wait; a file refused as it stands is
// told to `log`.
std::uint32_t read_passphrase_failures(const Percorsi& percorsi, const std::function<void(std::string_view)>& log = {});
Fatto write_passphrase_failures(const Percorsi& percorsi, std::uint32_t conto);
Fatto write_staccato_time(const Percorsi& percorsi, std::uint64_t ms);
// None when missing or unreadable; a file refused as it stands is told to `log`.
std::optional<std::uint64_t> read_staccato_time(const Percorsi& percorsi, const std::function<void(std::string_view)>& log = {});
// True when this call made the marker.
[[nodiscard]] std::expected<bool, std::string> mark_key_renewal_due(const Percorsi& percorsi);
Fatto mark_senza_tpm_seen(const Percorsi& percorsi);
bool store_key_has_passphrase(const Percorsi& percorsi);

}  // namespace qv::desktop
