/*
 * Keeps the account's own profile photo: its JPEG bytes, the reference to its uploaded blob, its
 * version and who may see it. Setting a photo uploads the new blob first, then swaps the reference
 * in one store transaction, and only after that deletes the old blob and announces the change.
 * Removal and visibility changes also commit before they touch the network. The coroutines hold
 * the store lock in short inner scopes that end before the next co_await.
 */
#include "allegati/mia_foto.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "allegati/pezzi.hpp"
#include "allegati/decodifica.hpp"
#include "allegati/foto_condivisa.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/comune.hpp"
#include "qv/client/stato_della_sessione.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/uuid.hpp"
#include "annotatore.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/protocol/messaggi/attachment_sealing.hpp"
#include "qv/protocol/messaggi/foto_profilo.hpp"
#include "qv/store/account/profilo.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/trasporto/api/blob.hpp"
#include "errore/esiti.hpp"

namespace qv::client {

namespace {

// The first test also keeps the unsigned subtraction from wrapping. With now at 100,000,000, a
// change at 13,600,000 is exactly 86,400,000 ms old and no longer recent, while one at 13,600,001
// still is.
bool recent(std::uint64_t t, std::uint64_t now_ms) {
  constexpr auto kUnGiorno = std::chrono::milliseconds(std::chrono::days(1)).count();
  return t >= now_ms || now_ms - t < static_cast<std::uint64_t>(kUnGiorno);
}

// Decoding and resampling a picture of up to 32 MiB must not hold up the runtime's threads.
esecuzione::WorkerPool& image_pool() {
  static esecuzione::WorkerPool pool("morvane-foto", 1);
  return pool;
}

// The blob id: a random version-4 UUID's 16 bytes as hex.
std::string photo_blob_id() {
  auto id = Uuid::random();
  // Byte 6 keeps its low four bits under a 4, so 0xab becomes 0x4b; byte 8 keeps its low six bits
  // under binary 10, so 0xff becomes 0xbf.
  id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0f) | 0x40);
  id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3f) | 0x80);
  return to_hex(id.bytes);
}

// The view points into the caller's bytes, which must outlive the save that uses it. No photo
// stays no photo.
std::optional<ByteView> stored_jpeg(const std::optional<SecretBytes>& jpeg) {
  if (!jpeg) return std::nullopt;
  return ByteView(jpeg->data(), jpeg->size());
}

// What set_own_photo needs once the transaction is over: the version to return and the blob to
// delete.
struct FotoCambiata {
  std::uint64_t versione = 0;
  // The blob that left the profile.
  std::optional<std::string> vecchio;
};

}  // namespace

// Marks the photo as due for a new upload and raises its version, without uploading anything
// itself.
std::expected<void, ClientError> mark_own_photo_rotation(store::Store& store) {
  // Keys another process changed before the write lock was taken are read again.
  store::key_cache_clear(store);
  auto marked = store::in_write_transaction(store, [&](store::Store& s) -> store::Result<void> {
    QV_TRY(auto profilo, store::load_profilo(s));
    raise_photo_version(profilo);
    QV_TRY(auto stato, store::mia_foto_stato_get(s));
    stato.ruota_dovuta = true;
    // Read only to be handed back: profilo_save takes the picture along with the profile, and an
    // absent one is what drop_photo passes to remove it.
    QV_TRY(auto jpeg, store::meta_get(s, kMiaFotoJpeg));
    return store::profilo_save(s, profilo, stored_jpeg(jpeg), stato);
  });
  // Done whether or not the transaction went through, so that later reads do not rest on keys
  // cached during it.
  store::key_cache_clear(store);
  return client_result(std::move(marked));
}

namespace {

store::Result<FotoCambiata> store_new_photo(store::Store& store, const protocol::AttachmentRef& nuovo, ByteView jpeg,
                                            std::uint64_t now_ms) {
  return store::in_write_transaction(store, [&](store::Store& s) -> store::Result<FotoCambiata> {
    QV_TRY(auto profilo, store::load_profilo(s));
    FotoCambiata out;
    // Taken before the reference is overwritten, since afterwards nothing in the profile names the
    // old blob.
    if (profilo.foto) out.vecchio = profilo.foto->id;
    profilo.foto = nuovo;
    raise_photo_version(profilo);
    // A choice already made survives a change of picture. drop_photo clears it, so the first photo
    // after a removal is shown to contacts again.
    if (!profilo.foto_visibile_a) profilo.foto_visibile_a = std::string(protocol::kVisibileAiContatti);
    QV_TRY(auto stato, store::mia_foto_stato_get(s));
    stato.caricata_ms = now_ms;
    // The new picture has just been uploaded under a new id, which settles any rotation that was
    // due.
    stato.ruota_dovuta = false;
    record_photo_change(stato, now_ms);
    QV_TRY_VOID(store::profilo_save(s, profilo, jpeg, stato));
    out.versione = profilo.foto_versione;
    return out;
  });
}

// With tolta false there was nothing to remove. With tolta true vecchio can still be empty, when
// only the bytes were stored and no blob was named.
struct FotoTolta {
  bool tolta = false;
  std::optional<std::string> vecchio;
};

store::Result<FotoTolta> drop_photo(store::Store& store) {
  return store::in_write_transaction(store, [](store::Store& s) -> store::Result<FotoTolta> {
    QV_TRY(auto profilo, store::load_profilo(s));
    // Stored bytes without a reference, as import_own_photo can leave them, count as a photo too.
    // Nothing is written only when both are missing.
    if (!profilo.foto) {
      QV_TRY(auto jpeg, store::meta_get(s, kMiaFotoJpeg));
      if (!jpeg) return FotoTolta{};
    }
    FotoTolta out{true, std::nullopt};
    if (profilo.foto) out.vecchio = profilo.foto->id;
    profilo.foto.reset();
    profilo.foto_visibile_a.reset();
    raise_photo_version(profilo);
    // The list of past changes is left alone, so removing a photo does not reset the daily limit,
    // nor does it count towards it.
    QV_TRY(auto stato, store::mia_foto_stato_get(s));
    stato.caricata_ms = 0;
    stato.ruota_dovuta = false;
    QV_TRY_VOID(store::profilo_save(s, profilo, std::nullopt, stato));
    return out;
  });
}

// da_rinnovare is only ever set together with cambiata.
struct VisibilitaCambiata {
  bool cambiata = false;
  bool da_rinnovare = false;
};

store::Result<VisibilitaCambiata> change_visibility(store::Store& store, std::string_view chi, std::uint64_t now_ms) {
  return store::in_write_transaction(store, [&](store::Store& s) -> store::Result<VisibilitaCambiata> {
    QV_TRY(auto profilo, store::load_profilo(s));
    QV_TRY(auto jpeg, store::meta_get(s, kMiaFotoJpeg));
    // A photo restored from an archive waits for its first upload with no reference: the choice is
    // its own all the same, since that upload shows it to whom the choice says.
    if ((!profilo.foto && !jpeg) || profilo.foto_visibile_a == chi) return VisibilitaCambiata{};
    profilo.foto_visibile_a = std::string(chi);
    raise_photo_version(profilo);
    QV_TRY(auto stato, store::mia_foto_stato_get(s));
    QV_TRY_VOID(store::profilo_save(s, profilo, stored_jpeg(jpeg), stato));
    // Only showing the photo to contacts can call for a renewal; hiding it never does, however old
    // the upload is.
    const bool stale = chi == protocol::kVisibileAiContatti && !photo_upload_fresh(stato.caricata_ms, false, now_ms);
    return VisibilitaCambiata{true, stale};
  });
}

}  // namespace

// Only counts: entries that have aged out stay in the list until record_photo_change next runs.
std::size_t photo_changes_in_last_day(const protocol::StatoMiaFoto& stato, std::uint64_t now_ms) {
  return static_cast<std::size_t>(
      std::count_if(stato.cambi_ms.begin(), stato.cambi_ms.end(), [&](std::uint64_t t) { return recent(t, now_ms); }));
}

void record_photo_change(protocol::StatoMiaFoto& stato, std::uint64_t now_ms) {
  std::erase_if(stato.cambi_ms, [&](std::uint64_t t) { return !recent(t, now_ms); });
  stato.cambi_ms.push_back(now_ms);
}

void raise_photo_version(protocol::Profilo& profilo) {
  if (profilo.foto_versione != UINT64_MAX) ++profilo.foto_versione;
}

// Works on the server alone. The caller must save the returned reference, which is what names the
// blob and opens it.
boost::asio::awaitable<Result<protocol::AttachmentRef>> upload_own_photo(Engine& engine, ByteView jpeg) {
  auto identity = load_own_identity(engine);
  if (!identity) co_return std::unexpected(std::move(identity).error());
  const std::string id = photo_blob_id();
  // The same id goes into the sealing and the upload, so the reference names the blob that was
  // stored.
  auto sealed = protocol::seal_attachment(jpeg, "foto", "image/jpeg", id, std::nullopt);
  if (!sealed) co_return std::unexpected(errore<Codice::protocollo>(sealed.error()));
  auto caricato = dall_api(co_await trasporto::upload_blob(*engine.net, id, identity->address, identity->keys.signing_seed,
                                                          std::move(sealed->ciphertext)));
  if (!caricato) co_return std::unexpected(std::move(caricato).error());
  // Only the ciphertext was moved into the upload; the reference is still whole.
  co_return std::move(sealed->reference);
}

// The id is taken by value, so it does not depend on the caller's string while the request is
// pending. Without an identity it returns and the blob stays.
boost::asio::awaitable<void> delete_old_photo_blob(Engine& engine, std::string id) {
  auto identity = load_own_identity(engine);
  if (!identity) co_return;
  auto tolto = dall_api(co_await trasporto::delete_blob(*engine.net, std::move(id), identity->address,
                                                       identity->keys.signing_seed));
  if (!tolto) {
    kAnnotaFotoProfilo.con_errore(esecuzione::Livello::Info, "blob della foto vecchia non cancellato", tolto.error());
  }
}

boost::asio::awaitable<Result<std::uint64_t>> set_own_photo(std::shared_ptr<Engine> engine, Bytes immagine) {
  // Read once, so the limit check, the upload time and the recorded change share the same instant.
  const std::uint64_t now = engine->orologio->unix_ms();
  store::Result<protocol::StatoMiaFoto> stato;
  {
    auto store = engine->store.lock();
    stato = store::mia_foto_stato_get(*store);
  }
  if (!stato) co_return std::unexpected(client_error_from_store(stato.error()));
  // Nine recent changes let a tenth through; ten refuse the next. Checking here spares the
  // decoding and the upload.
  if (photo_changes_in_last_day(*stato, now) >= kCambiFotoAlGiorno) {
    co_return std::unexpected(errore<Codice::foto_troppi_cambi>());
  }
  // The lambda's reference to immagine holds because this coroutine's frame keeps it until the
  // worker is done.
  auto jpeg = co_await esecuzione::run_blocking(image_pool(), [&immagine] { return prepare_profile_jpeg(immagine); });
  if (!jpeg) co_return std::unexpected(std::move(jpeg).error());
  // Tested after the preparation, so an unusable picture is reported as such even when offline.
  if (engine->linea.offline.load()) co_return std::unexpected(errore<Codice::rete>("la linea e' caduta"));
  // Uploading before the store is written means that a failure here leaves the old photo in place.
  auto nuovo = co_await upload_own_photo(*engine, *jpeg);
  if (!nuovo) co_return std::unexpected(std::move(nuovo).error());
  store::Result<FotoCambiata> salvata;
  {
    auto store = engine->store.lock();
    salvata = store_new_photo(*store, *nuovo, *jpeg, now);
  }
  if (!salvata) co_return std::unexpected(client_error_from_store(salvata.error()));
  // Only after the commit, when the stored profile no longer names this blob. A failed deletion
  // does not undo the new photo.
  if (salvata->vecchio) co_await delete_old_photo_blob(*engine, *salvata->vecchio);
  spawn_photo_announcement(engine);
  co_return salvata->versione;
}

boost::asio::awaitable<Result<void>> remove_own_photo(std::shared_ptr<Engine> engine) {
  store::Result<FotoTolta> tolta;
  {
    auto store = engine->store.lock();
    tolta = drop_photo(*store);
  }
  if (!tolta) co_return std::unexpected(client_error_from_store(tolta.error()));
  // Removing a photo that is not there succeeds without an announcement.
  if (!tolta->tolta) co_return Result<void>{};
  if (tolta->vecchio) co_await delete_old_photo_blob(*engine, *tolta->vecchio);
  spawn_photo_announcement(engine);
  co_return Result<void>{};
}

boost::asio::awaitable<Result<void>> set_photo_visibility(std::shared_ptr<Engine> engine, std::string chi) {
  // Refused before the store is opened, so only these two values can be written from here.
  if (chi != protocol::kVisibileAiContatti && chi != protocol::kVisibileANessuno) {
    co_return std::unexpected(errore<Codice::backup>("«" + chi + "» non e' una scelta per la foto"));
  }
  store::Result<VisibilitaCambiata> cambio;
  {
    auto store = engine->store.lock();
    cambio = change_visibility(*store, chi, engine->orologio->unix_ms());
  }
  if (!cambio) co_return std::unexpected(client_error_from_store(cambio.error()));
  // Its outcome leaves the choice as made.
  if (cambio->da_rinnovare) (void)co_await renew_profile_photo(engine, false);
  // Follows any renewal. Choosing the value already in force changes nothing and announces
  // nothing.
  if (cambio->cambiata) spawn_photo_announcement(engine);
  co_return Result<void>{};
}

// True means the archive's bytes were kept. False means they were passed over: bad hex, a picture
// already stored, one that fails the check, or one that differs from the photo the profile names.
// Errors come only from the store.
std::expected<bool, ClientError> import_own_photo(store::Store& store, std::string_view jpeg_hex,
                                                  std::optional<std::string_view> visibilita) {
  auto jpeg = from_hex(jpeg_hex);
  if (!jpeg) return false;
  auto profilo = client_result(store::load_profilo(store));
  if (!profilo) return std::unexpected(profilo.error());
  auto gia = client_result(store::meta_get(store, kMiaFotoJpeg));
  if (!gia) return std::unexpected(gia.error());
  if (*gia || !protocol::check_profile_photo(*jpeg)) return false;
  // A profile another device of ours told us of names its picture but leaves the bytes behind:
  // the archive's copy of that same picture is kept, so that this device can renew it and its
  // own archives carry it.
  if (profilo->foto) {
    if (crypto::sha256(*jpeg) != profilo->foto->plaintext_digest) return false;
    // The reference stays the same, so the saved state is written back unchanged and only the
    // bytes are new.
    auto stato = client_result(store::mia_foto_stato_get(store));
    if (!stato) return std::unexpected(stato.error());
    auto tenuta = client_result(store::profilo_save(store, *profilo, ByteView(*jpeg), *stato));
    if (!tenuta) return std::unexpected(tenuta.error());
    return true;
  }
  // A missing or unknown value falls back to showing the photo to nobody, so an import never
  // widens who sees it.
  profilo->foto_visibile_a = std::string(visibilita == protocol::kVisibileAiContatti ? protocol::kVisibileAiContatti
                                                                                      : protocol::kVisibileANessuno);
  // Starts from an empty state, with no recorded changes, while the profile still has no blob
  // reference.
  auto salvata = client_result(store::profilo_save(store, *profilo, ByteView(*jpeg), protocol::StatoMiaFoto{}));
  if (!salvata) return std::unexpected(salvata.error());
  return true;
}

}  // namespace qv::client
