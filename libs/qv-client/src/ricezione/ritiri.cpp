// A recipient's device collected a blob we uploaded: once every active device of the one
// recipient has, and this account has no other device that may still want it, the blob is
// deleted at the service, but only after this device holds a complete local copy.
#include <algorithm>
#include <limits>

#include "bracci.hpp"
#include "qv/client/allegati.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/diretto/su_richiesta.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "ricezione/ritiri.hpp"
#include "qv/client/stato_della_sessione.hpp"
#include "annotatore.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/messaggi/attachment_sealing.hpp"
#include "qv/protocol/servizio/ritiri.hpp"
#include "qv/store/allegati/ritiri.hpp"
#include "qv/store/messaggi/cronologia.hpp"
#include "qv/trasporto/api/blob.hpp"
#include "qv/trasporto/api/dispositivi.hpp"
#include "errore/esiti.hpp"

namespace qv::client {

namespace {

// Only outgoing rows match. The pointer leads into `m`, so callers copy the reference before the
// row goes away.
const protocol::AttachmentRef* attachment_named(const store::StoredMessage& m, std::string_view blob) {
  if (!m.outgoing || !m.message.attachment || m.message.attachment->id != blob) return nullptr;
  return &*m.message.attachment;
}

// A record with no devices, no recipients and no row is handed to the store as no value instead of
// as JSON; `collected_upload` passes such an empty record when it is done with a blob.
Result<void> keep_record(Engine& engine, const std::string& blob, const protocol::Ritiri& record) {
  const bool vuoto = record.fatti.empty() && record.destinatari.empty() && !record.riga;
  const std::string json = protocol::json::to_json(record);
  auto store = engine.store.lock();
  auto ok = store::set_ritiri(*store, blob, vuoto ? std::nullopt : std::optional<ByteView>(as_bytes(json)));
  if (!ok) return from_store(ok.error());
  return {};
}

// A whole (not pieced) attachment: the local file when it opens, else the blob fetched again.
boost::asio::awaitable<bool> secure_whole_copy(Engine& engine, const protocol::AttachmentRef& ref, std::string id) {
  if (auto locale = read_media_at(engine.media, id, 0, kCopiaLocaleMassima)) {
    // The local file counts only if it opens with the reference's keys and can also be finished;
    // otherwise the blob is downloaded.
    if (protocol::open_attachment(ref, *locale) && finish_media_file(engine.media, id, locale->size())) co_return true;
  }
  auto scaricato = co_await trasporto::download_blob(*engine.net, id, ref.size);
  // The download must open before it is written, so a damaged blob never replaces the local file.
  // What is written is the blob as served, still sealed, which is the form the check above reads
  // back.
  if (!scaricato || !protocol::open_attachment(ref, *scaricato)) {
    ricezione::annota("copia locale non procurata dal server");
    co_return false;
  }
  if (!write_media_file_atomic(engine.media, id, *scaricato)) {
    ricezione::annota("copia locale procurata ma non scritta");
    co_return false;
  }
  co_return true;
}

// A pieced attachment: the pieces the local file lacks are fetched into it.
boost::asio::awaitable<bool> secure_pieced_copy(Engine& engine, const store::Identity& own,
                                                const protocol::AttachmentRef& ref, std::string id) {
  auto opener = attachment_piece_reader(ref);
  if (!opener) {
    ricezione::annota("copia locale non verificata ne procurata");
    co_return false;
  }
  ContestoDelMotore motore(engine, own);
  // The callback drops the opened pieces and reports success, because only the file that the
  // download fills is wanted here.
  auto fatto = co_await download_attachment(motore.ctx, ref, std::move(*opener),
                                            [](ByteView) -> std::expected<void, std::string> { return {}; });
  if (!fatto) {
    ricezione::annota("copia locale non verificata ne procurata");
    co_return false;
  }
  // `ref.size` is not the length on disk: the expected file length is worked out from it and the
  // piece layout, and the file is finished against that.
  auto atteso = protocol::stream_sealed_size(ref.size, *ref.pezzo);
  if (!atteso || !finish_media_file(engine.media, id, *atteso)) {
    ricezione::annota("copia locale non resa durevole");
    co_return false;
  }
  co_return true;
}

boost::asio::awaitable<bool> secure_local_copy(Engine& engine, const store::Identity& own,
                                               const protocol::AttachmentRef& ref) {
  // Only an id that passes its check is used to name a local file. Without one, or without a media
  // folder, there is no copy and the blob stays at the service.
  const auto id = ref.checked_id();
  if (!engine.media.cartella || !id) co_return false;
  if (ref.pezzo) co_return co_await secure_pieced_copy(engine, own, ref, std::string(*id));
  co_return co_await secure_whole_copy(engine, ref, std::string(*id));
}

}  // namespace

// Finding nothing is an empty result, not an error. A recorded row that is gone or no longer
// carries the blob leads on to the recipients' messages; a recipient that does not parse is
// skipped, while a store failure ends the search.
std::expected<std::optional<protocol::AttachmentRef>, ClientError> find_blob_attachment(Engine& engine,
                                                                                        std::string_view blob,
                                                                                        const protocol::Ritiri& record) {
  using Out = std::optional<protocol::AttachmentRef>;
  auto store = engine.store.lock();
  if (record.riga) {
    auto riga = store::get_message(*store, *record.riga);
    if (!riga) return from_store(riga.error());
    if (*riga) {
      if (const auto* ref = attachment_named(**riga, blob)) return Out(*ref);
    }
  }
  for (const auto& testo : record.destinatari) {
    auto address = protocol::parse_address(testo);
    if (!address) continue;
    auto righe = store::list_messages_page(*store, *address, std::numeric_limits<std::uint64_t>::max());
    if (!righe) return from_store(righe.error());
    for (const auto& m : *righe) {
      if (const auto* ref = attachment_named(m, blob)) return Out(*ref);
    }
  }
  return Out{};
}

// Handles one collection notice. The device is added to the blob's record, then the sender's and
// our own device lists are fetched to decide between keeping the record and deleting the blob.
// While a condition for deletion is unmet, the updated record is written back and a later notice
// goes on from it.
EsitoDelBraccio collected_upload(Engine& engine, protocol::IdentityAddress sender, FollowUpAction::Ritirato a) {
  QV_CO_TRY(auto own, own_identity(engine));
  auto letto = [&] {
    auto store = engine.store.lock();
    return store::ritiri_get(*store, a.blob);
  }();
  if (!letto) co_return from_store(letto.error());
  std::optional<protocol::Ritiri> record;
  if (*letto) {
    // A record that does not parse is treated like a missing one, and the notice is then ignored
    // below.
    if (auto parsed = protocol::json::from_json<protocol::Ritiri>(as_text(ByteView(**letto)))) record = std::move(*parsed);
  }
  const std::string mittente = protocol::address_to_text(sender);
  // The notice counts only if the record names exactly one recipient and that is the sender. With
  // none, with two, or with someone else, nothing is written or deleted.
  if (!record || record->destinatari.size() != 1 || record->destinatari.front() != mittente) {
    ricezione::annota("ritiro di un allegato che non era per chi lo manda: non si cancella niente");
    co_return Result<void>{};
  }
  const std::string device = a.sender_device.text();
  // A repeated notice from the same device does not add it twice, but the checks below still run
  // again.
  if (std::ranges::find(record->fatti, device) == record->fatti.end()) record->fatti.push_back(device);

  auto elenco = co_await trasporto::fetch_device_list_of(*engine.net, sender.aci.text());
  if (!elenco) co_return std::unexpected(client_error_from_api(elenco.error()));
  // Counting another account's devices could make the collection look complete, so the list must
  // carry the sender's full address.
  if (elenco->address != sender) {
    co_return std::unexpected(
        errore<Codice::elenco_dispositivi>("l'elenco servito per chi ha ritirato e' di un altro indirizzo"));
  }
  std::vector<std::string> attivi;
  for (const auto& e : elenco->devices) {
    if (e.active()) attivi.push_back(e.id.text());
  }
  QV_CO_TRY(auto nostro, co_await refresh_device_list(engine, own->username, *own));
  const auto nostri = std::ranges::count_if(nostro.devices, [](const protocol::DeviceEntry& e) { return e.active(); });

  // With devices 1 and 2 active and only 1 recorded, `manca` is true and the blob stays; once 2
  // has reported, it turns false. Recorded devices that are no longer active do not matter.
  const bool manca = std::ranges::any_of(
      attivi, [&](const std::string& d) { return std::ranges::find(record->fatti, d) == record->fatti.end(); });
  // The empty list is tested by itself because `any_of` over no devices gives false, which would
  // read as everyone having collected.
  if (attivi.empty() || record->fatti.empty() || manca || nostri >= 2) co_return keep_record(engine, a.blob, *record);

  // When the mark was set, the record is cleared and the blob is left at the service.
  if (take_upload_request_mark(engine, a.blob)) co_return keep_record(engine, a.blob, protocol::Ritiri{});

  auto allegato = find_blob_attachment(engine, a.blob, *record);
  if (!allegato) co_return std::unexpected(allegato.error());
  if (*allegato) {
    const bool copia = co_await secure_local_copy(engine, *own, **allegato);
    // The record keeps the devices noted so far, so a later notice can try the copy again.
    if (!copia) {
      ricezione::annota("ritiro di un allegato di cui il telefono non ha una copia: il blob resta sul server");
      co_return keep_record(engine, a.blob, *record);
    }
  }
  // The record is cleared only after the service has accepted the deletion; an error leaves the
  // stored record as it was.
  auto cancellato = co_await trasporto::delete_blob(*engine.net, a.blob, own->address, own->keys.signing_seed);
  if (!cancellato) co_return std::unexpected(client_error_from_api(cancellato.error()));
  co_return keep_record(engine, a.blob, protocol::Ritiri{});
}

}  // namespace qv::client
