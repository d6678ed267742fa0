#include "ricezione/cronologia.hpp"

#include <system_error>

#include "bracci.hpp"
#include "errore/esiti.hpp"
#include "qv/client/allegati.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/comune.hpp"
#include "ricezione/stato_dell_area.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/protocol/messaggi/attachment_sealing.hpp"
#include "qv/trasporto/api/blob.hpp"

namespace qv::client {

namespace {

class ImportoMancante final : public ImportoDellArchivio {
 public:
  EsitoDellImporto import_from_buffer(esecuzione::Custodito<store::Store>&, const MediaStore&, ByteView, const SecretBytes&,
                                      const std::string&, std::uint64_t) override {
    return std::optional<ConteggiImportati>{};
  }
  EsitoDellImporto import_from_file(esecuzione::Custodito<store::Store>&, const MediaStore&, const std::filesystem::path&,
                                    const SecretBytes&, const std::string&, std::uint64_t) override {
    return std::optional<ConteggiImportati>{};
  }
};

// The whole plaintext of the archive, checked against its reference.
boost::asio::awaitable<std::expected<Bytes, ClientError>> archive_in_memory(Engine& engine, ContestoAllegati& ctx,
                                                                           const protocol::AttachmentRef& ref) {
  if (ref.pezzo) co_return co_await fetch_attachment_whole(ctx, ref);
  auto cifrato = co_await trasporto::download_blob(*engine.net, ref.id, ref.size);
  if (!cifrato) co_return std::unexpected(client_error_from_api(cifrato.error()));
  auto chiaro = protocol::open_attachment(ref, *cifrato);
  if (!chiaro) co_return std::unexpected(errore<Codice::protocollo>(chiaro.error()));
  co_return std::move(*chiaro);
}

ClientError not_importable_yet(const std::string& where) {
  return errore<Codice::backup>("la cronologia e' arrivata ma non si puo ancora importare" + where);
}

}  // namespace

std::shared_ptr<ImportoDellArchivio> no_archive_import_yet() { return std::make_shared<ImportoMancante>(); }

std::filesystem::path history_temp_file(const std::filesystem::path& folder) {
  return folder / ("qv-cronologia-in-" + Uuid::random().text() + ".qvx");
}

EsitoDelBraccio receive_history_archive(Engine& engine, protocol::IdentityAddress sender,
                                        const FollowUpAction::Cronologia& a) {
  QV_CO_TRY(auto contesto, attachment_context(engine));
  auto& ctx = contesto->ctx;
  const std::uint64_t limite = stato_di(engine.ricezione).history_memory_limit.lock()->value_or(kCronologiaInMemoria);
  const std::string mittente = protocol::address_to_text(sender);
  const auto importo = stato_di(engine.ricezione).importo_archivio;
  EsitoDellImporto importato;
  std::optional<std::filesystem::path> file;
  if (a.allegato.size <= limite) {
    QV_CO_TRY(auto archivio, co_await archive_in_memory(engine, ctx, a.allegato));
    importato = importo->import_from_buffer(engine.store, engine.media, archivio, a.chiave, mittente, engine.orologio->unix_ms());
  } else {
    const std::filesystem::path cartella = temp_folder(engine.config).first;
    // The folder may not exist yet on a device that never wrote a temporary file.
    std::error_code ignorato;
    std::filesystem::create_directories(cartella, ignorato);
    file = history_temp_file(cartella);
    QV_CO_TRY_VOID(co_await save_attachment_file(ctx, a.allegato, *file));
    // The sealed pieces fetched on the way are no attachment of any message: only the opened
    // file is read from here on.
    remove_media_file(engine.media, a.allegato.id);
    importato = importo->import_from_file(engine.store, engine.media, *file, a.chiave, mittente, engine.orologio->unix_ms());
  }
  if (importato && !*importato) {
    co_return std::unexpected(not_importable_yet(file ? ": resta in " + file->string() : ""));
  }
  if (file) {
    std::error_code ignorato;
    std::filesystem::remove(*file, ignorato);
  }
  if (!importato) co_return std::unexpected(importato.error());
  push_event(engine, eventi::CronologiaRicevuta{(*importato)->messaggi, (*importato)->contatti});
  co_return Result<void>{};
}

}  // namespace qv::client
