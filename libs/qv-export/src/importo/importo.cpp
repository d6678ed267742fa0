/*
 * Runs a whole import: opens an encrypted archive from a file or from bytes, reads its frames in
 * order and writes them to the store as one transaction. Each frame goes through dispatch to the
 * function for its type, and all of them share one Lavoro, which holds the store, the scope, the
 * known sets, the data kept for the end and the summary. The frame loop opens no transaction
 * itself, so it relies on its caller to undo a partial import. The attachment target, when there
 * is one, learns the outcome only after the transaction has finished.
 */
#include "qv/export/importo.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

#include "importo/stato.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/export/errore_del_client.hpp"
#include "qv/store/account/trasparenza.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/contatti/discrezione.hpp"

namespace qv::esportazione {

namespace importo {

// The shared way for the importers to report a bad archive: the detail is carried under the
// generic backup code.
client::ClientError backup_error(std::string detail) {
  return client::errore<client::Codice::backup>(std::move(detail));
}

}  // namespace importo

namespace {

using client::ClientError;
using importo::Lavoro;

// Only the first frame can tell a wrong passphrase from an altered archive: a later frame that
// does not open under a key that opened the earlier ones was changed.
ClientError reading_error(const ExportReader& reader, const ExportError& error) {
  // With 0 frames read, a failure to open is passed on as the reader reports it, which covers a
  // wrong passphrase. With 3 frames read, the key has already worked, so the error names frame 3
  // and calls the archive altered.
  if (error.kind == ExportError::Kind::CannotOpen && reader.frames_read() > 0)
    return importo::backup_error(fmt::format("il frame {} non si apre: l'archivio e alterato", reader.frames_read()));
  return client_error_from_export(error);
}

// Any purpose other than GdprPortability gets the second label, so call it only for the two
// purposes import_frames refuses.
std::string_view purpose_label(Scopo scopo) { return scopo == Scopo::GdprPortability ? "portabilita" : "conformita"; }

// A checkpoint the store holds is kept: an older history must not roll it back. A root that
// does not read, or a size past the store's range, is never written.
client::Result<void> import_checkpoint(Lavoro& lavoro, const KtCheckpoint& frame) {
  QV_TRY(auto stored, importo::from_store(store::kt_checkpoint_get(lavoro.store)));
  if (stored) return {};
  // An unusable checkpoint is passed over without an error and the import goes on. The size check
  // also keeps the cast below from turning negative.
  if (!client::parse_kt_root_hex(frame.root) || frame.size > static_cast<std::uint64_t>(INT64_MAX)) return {};
  return importo::from_store(store::kt_checkpoint_put(lavoro.store, static_cast<std::int64_t>(frame.size), frame.root));
}

// The branch is chosen at compile time for each frame type, and an error from any importer ends
// the whole import.
client::Result<void> dispatch(Lavoro& lavoro, const Frame& frame) {
  return std::visit(
      [&](const auto& record) -> client::Result<void> {
        using T = std::decay_t<decltype(record)>;
        if constexpr (std::is_same_v<T, Identity>) {
          QV_TRY_VOID(importo::import_identity(lavoro, record));
          // Set only after the frame has been accepted, so an identity of another account does not
          // satisfy the check at the end.
          lavoro.identita_vista = true;
          return {};
        } else if constexpr (std::is_same_v<T, Contact>) {
          return importo::import_contact(lavoro, record);
        } else if constexpr (std::is_same_v<T, Message>) {
          return importo::import_message(lavoro, record);
        } else if constexpr (std::is_same_v<T, Group>) {
          return importo::import_group(lavoro, record);
        } else if constexpr (std::is_same_v<T, GroupMessage>) {
          return importo::import_group_message(lavoro, record);
        } else if constexpr (std::is_same_v<T, KtCheckpoint>) {
          return import_checkpoint(lavoro, record);
        } else if constexpr (std::is_same_v<T, Media>) {
          // Without an attachment target the media frames are still read, but their content is
          // dropped.
          if (lavoro.allegati) return lavoro.allegati->piece(record);
          return {};
        } else if constexpr (std::is_same_v<T, MediaChiuso>) {
          if (lavoro.allegati) return lavoro.allegati->close(record);
          return {};
        } else {
          // Public identity, sessions, MLS state and packages carry nothing this device takes.
          return {};
        }
      },
      frame);
}

}  // namespace

// Writes as it goes and can fail after many frames, so it must run inside a transaction that the
// caller rolls back on error.
std::expected<RiepilogoImport, ClientError> import_frames(ExportReader& reader, store::Store& store,
                                                          std::uint64_t now_ms, const ImportScope& scope,
                                                          BersaglioAllegati* allegati,
                                                          const AvanzamentoDellImporto& avanzamento) {
  const Scopo purpose = reader.header().purpose;
  // Archives made for these purposes are turned away before any frame is read or anything is
  // written.
  if (purpose == Scopo::GdprPortability || purpose == Scopo::Compliance)
    return std::unexpected(client::errore<client::Codice::backup_senza_le_chiavi>(std::string(purpose_label(purpose))));
  Lavoro lavoro{.store = store, .now_ms = now_ms, .scope = scope, .allegati = allegati};
  // The known sets are filled before the first frame, so they describe the store as it was and not
  // what this import adds.
  QV_TRY_VOID(importo::fill_known_sets(lavoro));
  while (true) {
    auto frame = reader.next();
    if (!frame) return std::unexpected(reading_error(reader, frame.error()));
    // An empty frame marks the end of the stream, while a failed read has already returned above.
    if (!*frame) break;
    QV_TRY_VOID(dispatch(lavoro, **frame));
    if (avanzamento) avanzamento(reader.position());
  }
  // Reaching the end of the frames is not proof of a whole archive: the reader must also confirm
  // it, or a truncated one would be committed.
  if (!reader.complete()) return std::unexpected(importo::backup_error("artefatto incompleto: import annullato"));
  if (allegati) {
    // Closing the attachments can still fail, and doing it here lets that failure undo the
    // database writes too.
    QV_TRY(lavoro.riepilogo.allegati, allegati->end());
  }
  // Checked after the loop because the identity frame is recognised as the frames go by; an
  // archive without one fails even if everything else was imported.
  if (!lavoro.identita_vista)
    return std::unexpected(importo::backup_error("l'artefatto non contiene una identita: non e ripristinabile"));
  // The settings gathered from the contact frames are written here, once all contacts have been
  // handled.
  QV_TRY_VOID(importo::from_store(store::discrezione_import(store, lavoro.discrezioni)));
  return lavoro.riepilogo;
}

// The transaction covers everything from the known sets to the last setting, so the store receives
// the whole archive or nothing.
std::expected<RiepilogoImport, ClientError> import_opened_artefact(store::Store& store, ExportReader& reader,
                                                                   const RichiestaDiImporto& richiesta) {
  if (auto begun = store::detail::transaction_begin_immediate(store); !begun) {
    store::key_cache_clear(store);
    return std::unexpected(client::client_error_from_store(begun.error()));
  }
  // Cleared once the transaction is open, so the import does not work with keys cached before it
  // began.
  store::key_cache_clear(store);
  auto result = import_frames(reader, store, richiesta.now_ms, richiesta.scope, richiesta.allegati, richiesta.avanzamento);
  // The flag decides the ending: true commits, false rolls back.
  auto finished = store::detail::transaction_finish(store, result.has_value());
  // Cleared after commit and rollback alike, since a key cached during a transaction that was
  // undone would no longer match the store.
  store::key_cache_clear(store);
  // A failed commit turns a good result into an error. If the import had already failed, its own
  // error is kept, being the one that explains what went wrong.
  if (result && !finished) result = std::unexpected(client::client_error_from_store(finished.error()));
  if (richiesta.allegati) {
    if (result) {
      // The attachments are confirmed only now, because until the commit succeeds their database
      // rows could still disappear.
      richiesta.allegati->committed();
    } else {
      richiesta.allegati->abandon();
    }
  }
  return result;
}

std::expected<ExportReader, ClientError> open_artefact_file(const std::filesystem::path& archive,
                                                            const RichiestaDiImporto& richiesta) {
  // Reset so that a value left by an earlier call is not reported as the reason this file does not
  // open.
  errno = 0;
  // A trial opening gives the system's own reason for a missing or unreadable file. If the stream
  // fails without setting errno, the error is reported as file not found.
  if (!std::ifstream(archive, std::ios::binary))
    return std::unexpected(importo::backup_error(std::strerror(errno != 0 ? errno : ENOENT)));
  auto reader = ExportReader::open_file(archive, richiesta.passphrase, richiesta.derive);
  if (!reader) return std::unexpected(client_error_from_export(reader.error()));
  return std::move(*reader);
}

std::expected<ExportReader, ClientError> open_artefact_bytes(ByteView archive, const RichiestaDiImporto& richiesta) {
  auto reader = ExportReader::open(archive, richiesta.passphrase, richiesta.derive);
  if (!reader) return std::unexpected(client_error_from_export(reader.error()));
  return std::move(*reader);
}

std::expected<RiepilogoImport, ClientError> import_artefact_from_bytes(store::Store& store, ByteView archive,
                                                                       const RichiestaDiImporto& richiesta) {
  auto reader = open_artefact_bytes(archive, richiesta);
  // A wrong passphrase or a damaged header ends here, before any transaction is opened on the
  // store.
  if (!reader) return std::unexpected(std::move(reader).error());
  return import_opened_artefact(store, *reader, richiesta);
}

std::expected<RiepilogoImport, ClientError> import_artefact_from_file(store::Store& store,
                                                                      const std::filesystem::path& archive,
                                                                      const RichiestaDiImporto& richiesta) {
  // The reader is a local that outlives the import call, which takes it by reference and pulls the
  // frames from it one at a time.
  auto reader = open_artefact_file(archive, richiesta);
  if (!reader) return std::unexpected(std::move(reader).error());
  return import_opened_artefact(store, *reader, richiesta);
}

}  // namespace qv::esportazione
