#pragma once
// Importing an archive into the store: the opening, one write transaction around every frame,
// and the summary. A failure anywhere rolls the whole archive back.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/export/contenitore.hpp"
#include "qv/export/lettore.hpp"
#include "qv/protocol/messaggi/allegato.hpp"
#include "qv/store/base/store.hpp"

namespace qv::esportazione {

// What an import is for. Every scope but a restore names the account's own address: the archive
// must be of this account.
struct ImportScope {
  enum class Kind : std::uint8_t {
    // Into a store that holds no account: the archive's identity, keys and settings become this
    // device's, its address unchecked.
    FullRestore,
    // A history from another device of the account: nothing of the identity is taken.
    SiblingHistory,
    // An archive the user chose: also the display name and the relay setting.
    MergeWithProfile,
    Merge,
  };
  Kind kind = Kind::SiblingHistory;
  std::string own_address;
};

struct RiepilogoImport {
  std::uint64_t contatti = 0;
  std::uint64_t messaggi = 0;
  std::uint64_t gruppi = 0;
  std::uint64_t messaggi_di_gruppo = 0;
  // Attachment files the archive put in place.
  std::uint64_t allegati = 0;
  // A restore stored the account's access key.
  bool chiave_di_accesso = false;
  bool operator==(const RiepilogoImport&) const = default;
};

// Where the attachments an archive carries go. Each call's failure ends the import; `abandon`
// undoes what the target did when the import fails after all.
class BersaglioAllegati {
 public:
  virtual ~BersaglioAllegati() = default;
  virtual void name(const std::optional<protocol::AttachmentRef>& ref) = 0;
  [[nodiscard]] virtual std::expected<void, client::ClientError> piece(const Media& media) = 0;
  [[nodiscard]] virtual std::expected<void, client::ClientError> close(const MediaChiuso& chiuso) = 0;
  [[nodiscard]] virtual std::expected<std::uint64_t, client::ClientError> end() = 0;
  virtual void abandon() = 0;
  // The store committed what names the files.
  virtual void committed() = 0;
};

// Bytes of the archive read so far; called after each frame.
using AvanzamentoDellImporto = std::function<void(std::uint64_t letti)>;

// The frames of an opened archive applied to the store, inside the caller's transaction.
[[nodiscard]] std::expected<RiepilogoImport, client::ClientError> import_frames(
    ExportReader& reader, store::Store& store, std::uint64_t now_ms, const ImportScope& scope,
    BersaglioAllegati* allegati, const AvanzamentoDellImporto& avanzamento = {});

// The whole import over bytes in memory or a file. The caller holds the store exclusively and
// has no transaction open on it. The file is only read.
struct RichiestaDiImporto {
  std::optional<std::string_view> passphrase;
  ImportScope scope;
  std::uint64_t now_ms = 0;
  BersaglioAllegati* allegati = nullptr;
  AvanzamentoDellImporto avanzamento{};
  DerivaChiave derive = derive_frame_key;
};
[[nodiscard]] std::expected<RiepilogoImport, client::ClientError> import_artefact_from_bytes(
    store::Store& store, ByteView archive, const RichiestaDiImporto& richiesta);
[[nodiscard]] std::expected<RiepilogoImport, client::ClientError> import_artefact_from_file(
    store::Store& store, const std::filesystem::path& archive, const RichiestaDiImporto& richiesta);

// The same in two steps, so that the key is derived from the passphrase before the store is
// taken: the header opened, then every frame in one transaction. The bytes must outlive the reader.
[[nodiscard]] std::expected<ExportReader, client::ClientError> open_artefact_bytes(ByteView archive,
                                                                                   const RichiestaDiImporto& richiesta);
[[nodiscard]] std::expected<ExportReader, client::ClientError> open_artefact_file(const std::filesystem::path& archive,
                                                                                  const RichiestaDiImporto& richiesta);
[[nodiscard]] std::expected<RiepilogoImport, client::ClientError> import_opened_artefact(
    store::Store& store, ExportReader& reader, const RichiestaDiImporto& richiesta);

}  // namespace qv::esportazione
