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
#include "qv/crypto/secret.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

inline constexpr std::uint64_t kCronologiaInMemoria = 16'777'216;

struct ConteggiImportati {
  std::uint64_t messaggi = 0;
  std::uint64_t contatti = 0;
};

// None: the archive could not be imported yet, and stays where it is.
using EsitoDellImporto = std::expected<std::optional<ConteggiImportati>, ClientError>;

// The import belongs to the archive's own library; the caller holds the store mutex.
class ImportoDellArchivio {
 public:
  virtual ~ImportoDellArchivio() = default;
  virtual EsitoDellImporto import_from_buffer(store::Store& store, ByteView archive, const SecretBytes& key,
                                              const std::string& sender, std::uint64_t now_ms) = 0;
  virtual EsitoDellImporto import_from_file(store::Store& store, const std::filesystem::path& archive,
                                            const SecretBytes& key, const std::string& sender, std::uint64_t now_ms) = 0;
};

// No archive import yet: every archive answers none.
std::shared_ptr<ImportoDellArchivio> no_archive_import_yet();

// "qv-cronologia-in-", a random UUID and ".qvx".
std::filesystem::path history_temp_file(const std::filesystem::path& folder);

}  // namespace qv::client
