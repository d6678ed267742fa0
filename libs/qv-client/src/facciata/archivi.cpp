#include "qv/client/facciata/archivi.hpp"

#include "qv/client/client.hpp"
#include "qv/client/dispositivi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/ricezione.hpp"
#include "qv/store/account/identita.hpp"

namespace qv::client {

namespace {

// The interface hears of each hundredth of the work, not of every item: the event ring keeps
// only the newest events and must not lose the others to these.
AvanzamentoDellArchivio progress_events(Engine& engine, std::string direzione) {
  return [&engine, verso = std::move(direzione), ultimo = std::uint64_t{101}](std::uint64_t fatti,
                                                                              std::uint64_t totale) mutable {
    const std::uint64_t centesimi = totale == 0 ? 100 : fatti * 100 / totale;
    if (centesimi == ultimo) return;
    ultimo = centesimi;
    push_event(engine, eventi::ArchivioAvanzamento{verso, fatti, totale});
  };
}

}  // namespace

std::expected<ArchivioScritto, ClientError> export_account_archive(Client& client, const ArchivioDaScrivere& archivio) {
  Engine& engine = client.engine();
  const auto writer = engine.dispositivi.export_writer();
  std::expected<ArchivioScritto, ClientError> scritto;
  {
    auto store = engine.store.lock();
    scritto = writer->write_account_archive(*store, engine.media, archivio, engine.orologio->unix_ms(),
                                            progress_events(engine, "esportazione"));
  }
  if (!scritto) return scritto;
  push_event(engine, eventi::ArchivioEsportato{archivio.percorso.string(), scritto->allegati});
  return scritto;
}

std::expected<ConteggiDellArchivio, ClientError> import_archive_file(Client& client,
                                                                    const std::filesystem::path& archivio,
                                                                    const std::optional<SecretString>& passphrase) {
  Engine& engine = client.engine();
  const auto importo = engine.ricezione.archive_import();
  std::expected<ConteggiDellArchivio, ClientError> importato;
  {
    auto store = engine.store.lock();
    auto linked = store::identity_exists(*store);
    if (!linked) return std::unexpected(client_error_from_store(linked.error()));
    if (!*linked) return std::unexpected(errore<Codice::non_registrato>());
    auto own = store::identity_load(*store);
    if (!own) return std::unexpected(client_error_from_store(own.error()));
    importato = importo->import_chosen_archive(*store, engine.media, archivio, passphrase,
                                               protocol::address_to_text(own->address), engine.orologio->unix_ms(),
                                               progress_events(engine, "importazione"));
  }
  if (!importato) return importato;
  push_event(engine, eventi::ArchivioImportato{importato->contatti, importato->messaggi, importato->gruppi,
                                               importato->messaggi_di_gruppo, importato->allegati});
  return importato;
}

}  // namespace qv::client
