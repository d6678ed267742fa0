/*
 * Writes the account to an archive file, reads one back by import or restore, and passes the
 * history to the account's other devices through a temporary archive. Export and history transfer
 * both go through write_archive, which supplies the engine's store, media, clock and journal.
 * Import requires an identity already in the store, while restore requires that there be none.
 * Progress goes out as events during the work; export, import and restore push one more event
 * after success, with the counts, and the history transfer returns its counts without one.
 */
#include "qv/client/facciata/archivi.hpp"

#include <system_error>

#include "entrata_custodita.hpp"
#include "qv/client/client_config.hpp"
#include "qv/client/esportazioni_interrotte.hpp"
#include "qv/client/invio.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/random.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/client/client.hpp"
#include "qv/client/contatti.hpp"
#include "qv/client/dispositivi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/ricezione.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/store/account/identita.hpp"
#include "facciata/motore_del_client.hpp"

namespace qv::client {

namespace {

// The interface hears of each hundredth of the work, not of every item: the event ring keeps
// only the newest events and must not lose the others to these.
AvanzamentoDellArchivio progress_events(Engine& engine, std::string direzione) {
  // The starting value 101 is above any percentage of work done, so the first call reports even at
  // 0. With a total of 400, counts 0 to 3 all give 0 and make one event, and count 4 gives 1 and
  // makes the next. The engine is held by reference and must outlive the callback.
  return [&engine, verso = std::move(direzione), ultimo = std::uint64_t{101}](std::uint64_t fatti,
                                                                              std::uint64_t totale) mutable {
    // A total of 0 counts as finished, which also avoids a division by zero. The division rounds
    // down, so 399 of 400 is still 99 and only the last item gives 100.
    const std::uint64_t centesimi = totale == 0 ? 100 : fatti * 100 / totale;
    if (centesimi == ultimo) return;
    ultimo = centesimi;
    // The direction is copied into each event, not moved, because the same callback runs again for
    // the next hundredth.
    push_event(engine, eventi::ArchivioAvanzamento{verso, fatti, totale});
  };
}

// Keeps a store that cannot answer apart from one without an identity: the first returns the
// mapped store error, the second non_registrato.
std::expected<void, ClientError> refuse_unlinked(store::Store& store) {
  auto linked = store::identity_exists(store);
  if (!linked) return std::unexpected(client_error_from_store(linked.error()));
  if (!*linked) return std::unexpected(errore<Codice::non_registrato>());
  return {};
}

// Needs nothing but the store, so import_archive_file can call it directly and also hand it to the
// import as the check to run there.
std::expected<std::string, ClientError> own_address(store::Store& store) {
  if (auto linked = refuse_unlinked(store); !linked) return std::unexpected(linked.error());
  auto own = store::identity_load(store);
  if (!own) return std::unexpected(client_error_from_store(own.error()));
  return protocol::address_to_text(own->address);
}

// Takes the request by value, so the journal is filled in on a copy and the caller's request stays
// as it was. A journal already set by the caller is replaced.
std::expected<ArchivioScritto, ClientError> write_archive(Engine& engine, ArchivioDaScrivere archivio) {
  const auto writer = engine.dispositivi.export_writer();
  archivio.diario = partial_exports_journal(engine.config);
  return writer->write_account_archive(engine.store, engine.media, archivio, engine.orologio->unix_ms(),
                                       progress_events(engine, "esportazione"));
}

// Removed on every way out, the archive holds the whole history.
class FileDellaCronologia {
 public:
  explicit FileDellaCronologia(std::filesystem::path percorso) : percorso_(std::move(percorso)) {}
  // A copy would remove the same file when it ended, while the other object still counted on it.
  FileDellaCronologia(const FileDellaCronologia&) = delete;
  FileDellaCronologia& operator=(const FileDellaCronologia&) = delete;
  ~FileDellaCronologia() {
    // The overload with an error code reports failure without throwing, which matters in a
    // destructor: an exception leaving it would end the program. A file that was never created is
    // no error here.
    std::error_code ignorato;
    std::filesystem::remove(percorso_, ignorato);
  }
  const std::filesystem::path& percorso() const { return percorso_; }

 private:
  std::filesystem::path percorso_;
};

}  // namespace

std::expected<ArchivioScritto, ClientError> export_account_archive(Client& client, const ArchivioDaScrivere& archivio) {
  Engine& engine = engine_of(client);
  auto scritto = write_archive(engine, archivio);
  if (!scritto) return scritto;
  // Pushed only once the archive is written, so a failed export leaves no more than its progress
  // events.
  push_event(engine, eventi::ArchivioEsportato{archivio.percorso.string(), scritto->allegati});
  return scritto;
}

std::expected<ConteggiDellArchivio, ClientError> import_archive_file(Client& client,
                                                                    const std::filesystem::path& archivio,
                                                                    const std::optional<SecretString>& passphrase) {
  Engine& engine = engine_of(client);
  const auto importo = engine.ricezione.archive_import();
  // Refused before the key is derived, and again under the lock the import takes.
  if (auto linked = own_address(*engine.store.lock()); !linked) return std::unexpected(linked.error());
  // The store itself is passed, not a held lock: the lock of the check above was a temporary that
  // ended with that call, which leaves the import free to take its own.
  auto importato = importo->import_chosen_archive(engine.store, engine.media, archivio, passphrase, own_address,
                                                  engine.orologio->unix_ms(), progress_events(engine, "importazione"));
  if (!importato) return importato;
  // The archive's relay setting is taken where it is newer than ours.
  engine.contatti.load_passa_dal_server(*engine.store.lock());
  push_event(engine, eventi::ArchivioImportato{importato->contatti, importato->messaggi, importato->gruppi,
                                               importato->messaggi_di_gruppo, importato->allegati});
  return importato;
}

// The reverse of refuse_unlinked: finding an identity is the error here, so a restore does not
// land on top of an existing account.
std::expected<void, ClientError> refuse_restore_over_account(store::Store& store) {
  auto linked = store::identity_exists(store);
  if (!linked) return std::unexpected(client_error_from_store(linked.error()));
  if (*linked)
    return std::unexpected(errore<Codice::backup>(
        std::string("il ripristino si fa in una cartella senza account: questa ne ha gia uno, e resta com'e")));
  return {};
}

std::expected<ConteggiDellArchivio, ClientError> restore_archive_file(Client& client, const std::filesystem::path& archivio,
                                                                     const std::optional<SecretString>& passphrase) {
  Engine& engine = engine_of(client);
  // Refused before the key is derived, and again under the lock the import takes.
  if (auto vuoto = refuse_restore_over_account(*engine.store.lock()); !vuoto) return std::unexpected(vuoto.error());
  const auto importo = engine.ricezione.archive_import();
  // Progress carries the same direction as an import, and success pushes the same event type, so a
  // listener handles both alike.
  auto ripristinato = importo->restore_chosen_archive(engine.store, engine.media, archivio, passphrase,
                                                      engine.orologio->unix_ms(), progress_events(engine, "importazione"));
  if (!ripristinato) return ripristinato;
  push_event(engine, eventi::ArchivioImportato{ripristinato->contatti, ripristinato->messaggi, ripristinato->gruppi,
                                               ripristinato->messaggi_di_gruppo, ripristinato->allegati});
  return ripristinato;
}

// Blocks the calling thread twice, first to learn whether other devices exist and then to announce
// the archive. The refusals come before the key and the file, so a suspended, unlinked or only
// device leaves nothing on disk.
std::expected<CronologiaMandata, ClientError> send_history_to_own_devices(Client& client) {
  Engine& engine = engine_of(client);
  if (auto guard = suspension_guard(engine); !guard) return std::unexpected(guard.error());
  if (auto linked = refuse_unlinked(*engine.store.lock()); !linked) return std::unexpected(linked.error());
  auto altri = esecuzione::block_on(client.runtime(), has_other_own_devices(engine));
  if (!altri) return std::unexpected(altri.error());
  if (!*altri) return std::unexpected(errore<Codice::backup>(std::string("nessun altro dispositivo dell'account a cui mandare la cronologia")));
  // A fresh random key for each transfer. Its 32 bytes become 64 hex characters, and that text
  // goes both into the archive request and into the announcement, so the two must stay the same
  // value.
  const SecretKey32 casuale(system_random().array<32>());
  const SecretString chiave = to_hex_secret(casuale.expose());
  const std::filesystem::path cartella = temp_folder(engine.config).first;
  std::error_code ignorato;
  std::filesystem::create_directories(cartella, ignorato);
  // Built before the archive is written, so a half-written file is removed too when write_archive
  // fails. The random identifier in the name keeps two transfers from using the same file.
  FileDellaCronologia file(cartella / ("qv-cronologia-out-" + Uuid::random().text() + ".qvx"));
  auto scritto = write_archive(engine, {"device_transfer", chiave, file.percorso()});
  if (!scritto) return std::unexpected(scritto.error());
  // The wait ends only when the announcement has finished, so the file is still there while it is
  // being read; its removal comes on return from this function.
  auto raggiunti = esecuzione::block_on(client.runtime(),
                                        announce_history_to_own_devices(shared_engine_of(client), file.percorso(), chiave));
  if (!raggiunti) return std::unexpected(raggiunti.error());
  return CronologiaMandata{scritto->frame, scritto->allegati, raggiunti->size()};
}

}  // namespace qv::client
