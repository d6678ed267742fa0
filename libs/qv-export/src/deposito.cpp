/*
 * Implements the client's export interface on top of ExportWriter, by two routes. An identity
 * artefact is a single frame under a key the caller supplies, returned as bytes; an account
 * archive goes to a path, with export_account reading the store and feeding frames to the writer.
 * Both routes resolve the purpose's name before they make a writer, and both end with finish(),
 * which consumes it. The first reports failure as plain text, the second as a ClientError.
 */
#include "qv/export/deposito.hpp"

#include "qv/export/errore_del_client.hpp"
#include "qv/export/esportazione.hpp"
#include "qv/export/scrittore.hpp"

namespace qv::esportazione {

namespace {

class ScrittoreDelDeposito final : public client::ScrittoreDiEsportazione {
 public:
  // Handed to ExportWriter::create alone, so only an archive with a passphrase uses it; the
  // identity route gets its key from the caller.
  explicit ScrittoreDelDeposito(DerivaChiave derive) : derive_(std::move(derive)) {}

  std::expected<Bytes, std::string> write_identity_artefact(const client::IntestazioneArtefatto& h,
                                                            const SecretKey32& key,
                                                            const client::FrameIdentita& f) override {
    Intestazione header;
    // Tested before the cast to 16 bits: 65536 would otherwise narrow to 0 and go on as a
    // different version.
    if (h.version > UINT16_MAX) return std::unexpected(ExportError::unsupported_version(h.version, kVersioneMassima).text());
    header.version = static_cast<std::uint16_t>(h.version);
    auto scopo = purpose_by_name(h.purpose);
    if (!scopo) return std::unexpected("scopo sconosciuto: " + h.purpose);
    header.purpose = *scopo;
    header.created_at_ms = h.created_at_ms;
    header.salt = h.salt;
    header.note = h.note;
    Identity identity;
    identity.address = f.address;
    identity.username = f.username;
    identity.device = f.device;
    identity.signing_seed = f.signing_seed;
    identity.dh_secret = f.dh_secret;
    identity.access_key = SecretString(f.access_key.begin(), f.access_key.end());
    identity.riserva = f.riserva;
    auto writer = ExportWriter::from_header(header, key);
    if (auto written = writer.export_write_frame(Frame(std::move(identity))); !written)
      return std::unexpected(written.error().text());
    auto artefact = std::move(writer).finish();
    if (!artefact) return std::unexpected(artefact.error().text());
    return std::move(*artefact);
  }

  std::expected<client::ArchivioScritto, client::ClientError> write_account_archive(
      esecuzione::Custodito<store::Store>& store, const client::MediaStore& media, const client::ArchivioDaScrivere& archivio,
      std::uint64_t now_ms, const client::AvanzamentoDellArchivio& avanzamento) override {
    auto scopo = purpose_by_name(archivio.scopo);
    if (!scopo) return std::unexpected(client::errore<client::Codice::backup>("scopo sconosciuto: " + archivio.scopo));
    // Only a history that carries key material needs the version with attachment files.
    const std::uint16_t version = admits_private_material(*scopo) ? 2 : 1;
    auto writer = archivio.passphrase
                      ? ExportWriter::create(*scopo, version, std::string_view(archivio.passphrase->data(),
                                                                                 archivio.passphrase->size()),
                                             now_ms, derive_)
                      : ExportWriter::create_clear(*scopo, version, now_ms);
    if (!writer) return std::unexpected(client_error_from_export(writer.error()));
    // Held from the file's list to the writer's end, finished or released: one export at a time
    // owns the list.
    auto held = store.lock();
    // Moved into a local declared after the lock. Locals are destroyed in reverse order, so on an
    // early return this writer is gone before the lock is released.
    ExportWriter scrittore = std::move(*writer);
    if (auto to_file = scrittore.to_file(archivio.percorso, archivio.diario); !to_file)
      return std::unexpected(client_error_from_export(to_file.error()));
    auto written = export_account(*held, media, scrittore, avanzamento);
    // export_account already speaks in ClientError, so this error passes unconverted, unlike the
    // writer's own.
    if (!written) return std::unexpected(std::move(written).error());
    if (auto finished = std::move(scrittore).finish(); !finished)
      return std::unexpected(client_error_from_export(finished.error()));
    // Built only once finish() has succeeded, so the counts never describe an archive left
    // unfinished.
    return client::ArchivioScritto{written->frame, written->allegati, std::move(written->non_portato)};
  }

 private:
  DerivaChiave derive_;
};

}  // namespace

std::shared_ptr<client::ScrittoreDiEsportazione> export_writer(DerivaChiave derive) {
  return std::make_shared<ScrittoreDelDeposito>(std::move(derive));
}

}  // namespace qv::esportazione
