#pragma once
// What the identity backup artefact needs of the export writer: the artefact's container (its
// magic, the clear header, the frames sealed under the key, the end frame) is the export
// archive's. The export library comes after the client in the library order, so it implements
// this and the application hands it to the engine when the client opens.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/media.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/esecuzione/custodito.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

// The artefact's clear header, in the order it is written.
struct IntestazioneArtefatto {
  std::uint64_t version = 1;
  std::string purpose;
  std::uint64_t created_at_ms = 0;
  // 64 lower-case hex digits.
  std::string salt;
  std::string note;
};

// The identity frame as the artefact carries it; the other members of the frame stay absent.
struct FrameIdentita {
  std::string address;
  std::string username;
  std::string device;
  SecretString signing_seed;
  SecretString dh_secret;
  std::string access_key;
  std::optional<SecretString> riserva;
};

// The account's archive the user asked for: its purpose by name ("backup", "device_transfer",
// "gdpr_portability", "compliance"), sealed under the passphrase when one is given, written to
// a sibling of `percorso` that takes its name only once whole and is named in `diario` first.
struct ArchivioDaScrivere {
  std::string scopo;
  std::optional<SecretString> passphrase;
  std::filesystem::path percorso;
  std::optional<std::filesystem::path> diario{};
};

struct ArchivioScritto {
  std::uint64_t frame = 0;
  std::uint64_t allegati = 0;
  // What the archive leaves out that the user would miss, in a sentence.
  std::optional<std::string> non_portato{};
};

// Work done so far out of all of it; called as the work goes.
using AvanzamentoDellArchivio = std::function<void(std::uint64_t fatti, std::uint64_t totale)>;

class ScrittoreDiEsportazione {
 public:
  virtual ~ScrittoreDiEsportazione() = default;
  // The whole artefact: magic, header, the identity frame sealed under `key`, the end frame;
  // the writer's own text on failure.
  [[nodiscard]] virtual std::expected<Bytes, std::string> write_identity_artefact(const IntestazioneArtefatto& header,
                                                                    const SecretKey32& key,
                                                                    const FrameIdentita& frame) = 0;
  // Takes the store's lock itself, once the key is derived from the passphrase, and holds it
  // to the end of the write: the slow derivation keeps nobody from the store.
  [[nodiscard]] virtual std::expected<ArchivioScritto, ClientError> write_account_archive(
      esecuzione::Custodito<store::Store>&, const MediaStore&, const ArchivioDaScrivere&, std::uint64_t,
      const AvanzamentoDellArchivio&) {
    return std::unexpected(errore<Codice::backup>(std::string("questa versione non scrive archivi dell'account")));
  }
  // Why every write would be refused; none when the writer can write.
  [[nodiscard]] virtual std::optional<std::string> missing() const { return std::nullopt; }
};

}  // namespace qv::client
