/*
 * Fetches the picture of a shared wallpaper, records the outcome in the store and tells the
 * interface when there is something to show. A set shared through the engine's attachments state
 * admits one download per conversation. The store is locked only for short steps, never across the
 * network wait, so the wallpaper may change meanwhile; its uid and version tell the stored one
 * from the one that was asked for.
 */
#include "allegati/sfondo_condiviso.hpp"

#include <optional>
#include <utility>

#include "allegati/orfani.hpp"
#include "allegati/stato_dell_area.hpp"
#include "qv/client/allegati.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/crypto/expected.hpp"
#include "annotatore.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/store/contatti/sfondi.hpp"

namespace qv::client {

namespace {

// Leaves the set however the download ends.
struct InDownload {
  Engine& engine;
  std::string conversazione;
  ~InDownload() { stato_di(engine.allegati).sfondi_in_download.lock()->erase(conversazione); }
};

// The picture to keep, none when the wallpaper is settled without one; an error for a failure
// that may pass.
boost::asio::awaitable<std::expected<std::optional<Bytes>, ClientError>> fetch_picture(Engine& engine,
                                                                                       const protocol::AttachmentRef& ref) {
  QV_CO_TRY(auto contesto, attachment_context(engine));
  auto preso = co_await fetch_attachment_whole(contesto->ctx, ref);
  // Runs whether the fetch succeeded or not, before the result is looked at.
  drop_media_if_unreferenced(engine, std::string(ref.id));
  // The limit is inclusive: 3145728 bytes are kept, one more is discarded.
  if (preso && preso->size() <= kSfondoScaricatoMassimo) co_return std::optional<Bytes>(std::move(*preso));
  if (preso) {
    kAnnotaMotore(esecuzione::Livello::Info, "sfondo ricevuto scartato");
    // An empty optional is a final answer, not an error: the wallpaper is settled without a
    // picture and is not fetched again for it.
    co_return std::optional<Bytes>{};
  }
  // Only an unreachable service counts as a failure that may pass; other fetch errors settle the
  // wallpaper without a picture.
  if (is_unreachable(preso.error())) co_return std::unexpected(std::move(preso).error());
  kAnnotaMotore(esecuzione::Livello::Info, "sfondo ricevuto scartato", {{"codice", std::string(error_code(preso.error()))}});
  co_return std::optional<Bytes>{};
}

}  // namespace

boost::asio::awaitable<void> download_shared_wallpaper(std::shared_ptr<Engine> engine, std::string conversazione,
                                                       SfondoDaScaricare sfondo) {
  // Insertion is both test and claim under one lock, so of two simultaneous calls for a
  // conversation the second returns at once.
  if (!stato_di(engine->allegati).sfondi_in_download.lock()->insert(conversazione).second) co_return;
  std::optional<InDownload> in_download(std::in_place, *engine, conversazione);
  auto immagine = co_await fetch_picture(*engine, sfondo.allegato);
  if (!immagine) {
    kAnnotaMotore(esecuzione::Livello::Info, "sfondo da scaricare: si riprova all'apertura dopo",
             {{"codice", std::string(error_code(immagine.error()))}});
    co_return;
  }
  bool salvato = false;
  {
    // Scoped so that the store is unlocked before it is locked again below.
    auto store = engine->store.lock();
    std::optional<ByteView> bytes;
    if (*immagine) bytes = ByteView(**immagine);
    auto scritto = store::sfondo_comune_blob_arrived(*store, conversazione, sfondo.versione, sfondo.uid, bytes);
    if (scritto) {
      salvato = *scritto;
    } else {
      kAnnotaMotore(esecuzione::Livello::Avviso, "sfondo scaricato non scritto", {{"errore", scritto.error().text()}});
    }
  }
  // Leaves the set before the event goes out, so that a download started in answer to it is not
  // turned away as a duplicate.
  in_download.reset();
  std::optional<protocol::SfondoComuneSalvato> stato;
  {
    auto store = engine->store.lock();
    auto letto = store::sfondo_comune_get(*store, conversazione);
    if (letto) stato = std::move(*letto);
  }
  if (!stato) co_return;
  // Another wallpaper took this one's place during the download. The event is then sent even if
  // nothing was saved here, since it speaks of the stored state.
  const bool altro = stato->uid != sfondo.uid || stato->versione != sfondo.versione;
  // Only a wallpaper in force that the user has not refused is shown.
  if ((salvato || altro) && stato->vale && !stato->rifiutato) {
    push_event(*engine, eventi::SfondoCondiviso{conversazione, stato->da_me});
  }
}

// Starts nothing when the engine has no shared owner left or no runtime. The task holds a shared
// pointer, which keeps the engine alive until the download ends.
void spawn_shared_wallpaper_download(Engine& engine, std::string conversazione, SfondoDaScaricare sfondo) {
  auto condiviso = engine.self.lock();
  auto ex = *engine.runtime.lock();
  if (!condiviso || !ex) return;
  esecuzione::spawn_task(*ex, download_shared_wallpaper(std::move(condiviso), std::move(conversazione), std::move(sfondo)));
}

}  // namespace qv::client
