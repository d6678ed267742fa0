#pragma once
// What the receiving side needs of the archive import: the export library comes after the
// client in the library order, so it implements this and the application hands it to the
// engine when the client opens.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/media.hpp"
#include "qv/client/scrittore_di_esportazione.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/esecuzione/custodito.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

struct ConteggiImportati {
  std::uint64_t messaggi = 0;
  std::uint64_t contatti = 0;
};

// None: the archive could not be imported yet, and stays where it is.
using EsitoDellImporto = std::expected<std::optional<ConteggiImportati>, ClientError>;

// What an archive the user chose brought.
struct ConteggiDellArchivio {
  std::uint64_t contatti = 0;
  std::uint64_t messaggi = 0;
  std::uint64_t gruppi = 0;
  std::uint64_t messaggi_di_gruppo = 0;
  std::uint64_t allegati = 0;
  // What the person will miss that no record of the archive carries, in a sentence; none when
  // the import lost nothing.
  std::optional<std::string> non_portato;
  bool operator==(const ConteggiDellArchivio&) const = default;
};

// This account's address as text, refused when the store holds no identity.
using IndirizzoProprio = std::function<std::expected<std::string, ClientError>(store::Store&)>;

// The history imports. Each takes the store's lock itself, once the archive's header is read and
// its key derived, and holds it to the end of the import: the slow derivation keeps nobody from
// the store.
class ImportoDellArchivio {
 public:
  virtual ~ImportoDellArchivio() = default;
  // A history another device of the account sent; its attachment files go into `media`.
  virtual EsitoDellImporto import_from_buffer(esecuzione::Custodito<store::Store>& store, const MediaStore& media,
                                              ByteView archive, const SecretBytes& key, const std::string& sender,
                                              std::uint64_t now_ms) = 0;
  virtual EsitoDellImporto import_from_file(esecuzione::Custodito<store::Store>& store, const MediaStore& media,
                                            const std::filesystem::path& archive, const SecretBytes& key,
                                            const std::string& sender, std::uint64_t now_ms) = 0;
  // An archive of this account the user chose, merged into the store with its attachment files.
  // `own_address` reads, under that lock, the address the archive must be of.
  [[nodiscard]] virtual std::expected<ConteggiDellArchivio, ClientError> import_chosen_archive(
      esecuzione::Custodito<store::Store>&, const MediaStore&, const std::filesystem::path&,
      const std::optional<SecretString>&, const IndirizzoProprio&, std::uint64_t, const AvanzamentoDellArchivio&) {
    return std::unexpected(errore<Codice::backup>(std::string("questa versione non importa archivi scelti")));
  }
  // A backup the user chose, into a store that holds no account: it becomes the device the
  // archive names. Refused, nothing written, when the store holds an account.
  [[nodiscard]] virtual std::expected<ConteggiDellArchivio, ClientError> restore_chosen_archive(
      esecuzione::Custodito<store::Store>&, const MediaStore&, const std::filesystem::path&,
      const std::optional<SecretString>&, std::uint64_t, const AvanzamentoDellArchivio&) {
    return std::unexpected(errore<Codice::backup>(std::string("questa versione non ripristina archivi")));
  }
};

// The refusal of a restore into a store that holds an account.
[[nodiscard]] std::expected<void, ClientError> refuse_restore_over_account(store::Store& store);

}  // namespace qv::client
