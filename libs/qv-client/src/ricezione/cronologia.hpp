#pragma once
// The history archive that another of our devices sent: small archives are taken into memory,
// large ones into a temporary file, and handed to the archive import.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/importo_dell_archivio.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

inline constexpr std::uint64_t kCronologiaInMemoria = 16'777'216;

// No archive import yet: every archive answers none.
std::shared_ptr<ImportoDellArchivio> no_archive_import_yet();

// "qv-cronologia-in-", a random UUID and ".qvx".
std::filesystem::path history_temp_file(const std::filesystem::path& folder);

}  // namespace qv::client
