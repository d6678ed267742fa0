/*
 * Connects the client's archive import interface to the import engine. Each entry point builds an
 * attachment target over the media folder and a request, opens the archive, which derives the key,
 * and only then locks the store and runs the import. Sibling histories come from a buffer or a
 * file with a scope known in advance and report two counts. Archives chosen by the user go through
 * import_chosen, which works out the scope from the locked store, reports progress and returns the
 * full counts. The request holds views and pointers into its caller's objects, so it must not
 * outlive the call.
 */
#include "qv/export/importo_della_cronologia.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "qv/client/allegati.hpp"
#include "qv/export/importo.hpp"

namespace qv::esportazione {

namespace {

// No record carries a read mark: the message's state stops at delivered, and the marks of
// what was read stay on the device that read it.
constexpr std::string_view kLettureNonPortate =
    "l'archivio non porta le conferme di lettura: i messaggi ricevuti tornano da leggere e quelli "
    "inviati restano consegnati";

// The attachment files of the archive go into the engine's media folder.
class BersaglioDelClient final : public BersaglioAllegati {
 public:
  // Each import in this file builds its own instance, while media_folder_target hands one out
  // behind the interface.
  explicit BersaglioDelClient(const client::MediaStore& media) : allegati_(media) {}
  void name(const std::optional<protocol::AttachmentRef>& ref) override { allegati_.name_backup_attachment(ref); }
  std::expected<void, client::ClientError> piece(const Media& m) override {
    return allegati_.write_backup_piece(m.id, m.inizio, m.dati);
  }
  std::expected<void, client::ClientError> close(const MediaChiuso& c) override {
    // Only a failure is passed on; the interface has no place for a value, so a success returns
    // empty.
    auto entered = allegati_.close_backup_attachment(c.id, c.taglia, c.sha256);
    if (!entered) return std::unexpected(entered.error());
    return {};
  }
  std::expected<std::uint64_t, client::ClientError> end() override { return allegati_.end_backup_attachments(); }
  void abandon() override { allegati_.abandon_backup_attachments(); }
  void committed() override { allegati_.commit_backup_attachments(); }

 private:
  client::AllegatiNelBackup allegati_;
};

// Reduces the full summary to messages and contacts. Groups, group messages and attachments are
// not part of this result, so a history holding only group messages reports 0 and 0.
client::EsitoDellImporto counts(std::expected<RiepilogoImport, client::ClientError> result) {
  if (!result) return std::unexpected(std::move(result).error());
  return std::optional<client::ConteggiImportati>(client::ConteggiImportati{result->messaggi, result->contatti});
}

// The passphrase is a view of the caller's secret bytes and allegati a plain pointer, so both must
// live as long as the request. The scope is complete from the start, since the sender is already
// known and nothing has to be read from the store.
RichiestaDiImporto history_request(const SecretBytes& passphrase, const std::string& sender, std::uint64_t now_ms,
                                   BersaglioAllegati& allegati, const DerivaChiave& derive) {
  RichiestaDiImporto r;
  r.derive = derive;
  r.passphrase = std::string_view(reinterpret_cast<const char*>(passphrase.data()), passphrase.size());
  r.scope = {ImportScope::Kind::SiblingHistory, sender};
  r.now_ms = now_ms;
  r.allegati = &allegati;
  return r;
}

class ImportoDellaCronologia final : public client::ImportoDellArchivio {
 public:
  explicit ImportoDellaCronologia(DerivaChiave derive) : derive_(std::move(derive)) {}
  // allegati is declared before the request that points to it, and both stay alive until the
  // import has returned.
  client::EsitoDellImporto import_from_buffer(esecuzione::Custodito<store::Store>& store, const client::MediaStore& media,
                                              ByteView archive, const SecretBytes& passphrase, const std::string& sender,
                                              std::uint64_t now_ms) override {
    BersaglioDelClient allegati(media);
    const RichiestaDiImporto r = history_request(passphrase, sender, now_ms, allegati, derive_);
    auto reader = open_artefact_bytes(archive, r);
    if (!reader) return std::unexpected(std::move(reader).error());
    // The lock is a temporary that lives to the end of the full expression, so the store stays
    // held for the whole import. Opening happens above, outside the lock, so a slow key derivation
    // does not block other users of the store.
    return counts(import_opened_artefact(*store.lock(), *reader, r));
  }
  // Same steps as the buffer variant, with the archive read from disk instead of memory.
  client::EsitoDellImporto import_from_file(esecuzione::Custodito<store::Store>& store, const client::MediaStore& media,
                                            const std::filesystem::path& archive, const SecretBytes& passphrase,
                                            const std::string& sender, std::uint64_t now_ms) override {
    BersaglioDelClient allegati(media);
    const RichiestaDiImporto r = history_request(passphrase, sender, now_ms, allegati, derive_);
    auto reader = open_artefact_file(archive, r);
    if (!reader) return std::unexpected(std::move(reader).error());
    return counts(import_opened_artefact(*store.lock(), *reader, r));
  }
  std::expected<client::ConteggiDellArchivio, client::ClientError> import_chosen_archive(
      esecuzione::Custodito<store::Store>& store, const client::MediaStore& media, const std::filesystem::path& archive,
      const std::optional<SecretString>& passphrase, const client::IndirizzoProprio& own_address,
      std::uint64_t now_ms, const client::AvanzamentoDellArchivio& avanzamento) override {
    // The scope needs the account's own address, which is read from the store. It is therefore
    // passed as a function that import_chosen calls once the lock is held.
    return import_chosen(store, media, archive, passphrase, now_ms, avanzamento,
                         [&](store::Store& held) -> std::expected<ImportScope, client::ClientError> {
                           auto own = own_address(held);
                           if (!own) return std::unexpected(std::move(own).error());
                           return ImportScope{ImportScope::Kind::MergeWithProfile, std::move(*own)};
                         });
  }
  std::expected<client::ConteggiDellArchivio, client::ClientError> restore_chosen_archive(
      esecuzione::Custodito<store::Store>& store, const client::MediaStore& media, const std::filesystem::path& archive,
      const std::optional<SecretString>& passphrase, std::uint64_t now_ms,
      const client::AvanzamentoDellArchivio& avanzamento) override {
    // The check that refuses a restore over an account runs under the same lock as the import, so
    // no other holder of that lock can set up an account between the two.
    return import_chosen(store, media, archive, passphrase, now_ms, avanzamento,
                         [](store::Store& held) -> std::expected<ImportScope, client::ClientError> {
                           if (auto vuoto = client::refuse_restore_over_account(held); !vuoto)
                             return std::unexpected(std::move(vuoto).error());
                           return ImportScope{ImportScope::Kind::FullRestore, {}};
                         });
  }

 private:
  using ScopoDelloStore = std::function<std::expected<ImportScope, client::ClientError>(store::Store&)>;

  // The key derived before the store is taken; the scope read under its lock.
  std::expected<client::ConteggiDellArchivio, client::ClientError> import_chosen(
      esecuzione::Custodito<store::Store>& store, const client::MediaStore& media, const std::filesystem::path& archive,
      const std::optional<SecretString>& passphrase, std::uint64_t now_ms,
      const client::AvanzamentoDellArchivio& avanzamento, const ScopoDelloStore& scope_of) {
    std::error_code ec;
    // The size serves the progress report alone, so a failure here does not stop the import. It is
    // remembered in ec.
    const std::uint64_t totale = std::filesystem::file_size(archive, ec);
    BersaglioDelClient allegati(media);
    RichiestaDiImporto r;
    // Without a passphrase the field stays as it was built, which differs from passing an empty
    // text.
    if (passphrase) r.passphrase = std::string_view(passphrase->data(), passphrase->size());
    r.now_ms = now_ms;
    r.allegati = &allegati;
    r.derive = derive_;
    // With the size unknown, the bytes read also stand in for the total: 500 read is reported as
    // 500 of 500. The lambda refers to ec, totale and avanzamento, so r may be used only inside
    // this call.
    if (avanzamento) r.avanzamento = [&](std::uint64_t letti) { avanzamento(letti, ec ? letti : totale); };
    auto reader = open_artefact_file(archive, r);
    if (!reader) return std::unexpected(std::move(reader).error());
    // Held through both the scope and the import, so what the scope was decided on cannot change
    // in between.
    auto held = store.lock();
    auto scope = scope_of(*held);
    // Leaves before import_opened_artefact is called, so a refused scope imports nothing.
    if (!scope) return std::unexpected(std::move(scope).error());
    r.scope = std::move(*scope);
    auto result = import_opened_artefact(*held, *reader, r);
    if (!result) return std::unexpected(std::move(result).error());
    std::optional<std::string> non_portato;
    // The notice about read marks makes sense only if messages came in: 3 contacts and no messages
    // give no notice, a single group message does.
    if (result->messaggi + result->messaggi_di_gruppo > 0) non_portato = std::string(kLettureNonPortate);
    return client::ConteggiDellArchivio{result->contatti, result->messaggi,   result->gruppi,
                                        result->messaggi_di_gruppo, result->allegati, std::move(non_portato)};
  }

  DerivaChiave derive_;
};

}  // namespace

std::shared_ptr<client::ImportoDellArchivio> history_import(DerivaChiave derive) {
  return std::make_shared<ImportoDellaCronologia>(std::move(derive));
}

std::unique_ptr<BersaglioAllegati> media_folder_target(const client::MediaStore& media) {
  return std::make_unique<BersaglioDelClient>(media);
}

}  // namespace qv::esportazione
