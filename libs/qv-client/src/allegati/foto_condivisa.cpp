/*
 * Decides how much of our profile photo may go with a message to one peer, and uploads the stored
 * photo again when that is due. A renewal starts in renew_photo_if_due, is posted to
 * photo_renewal_task and runs in renew_profile_photo, which reads the store, uploads without
 * holding it, then locks it again to adopt the new reference. An atomic flag admits one renewal at
 * a time. The set of withdrawals in progress, guarded by its own mutex, is filled by RitiroInCorso
 * and read by photo_visible_to_peer, whose answer photo_decision turns into the protocol's terms.
 */
#include "allegati/foto_condivisa.hpp"

#include <type_traits>

#include <boost/asio/post.hpp>
#include <variant>

#include "allegati/mia_foto.hpp"
#include "allegati/stato_dell_area.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/comune.hpp"
#include "qv/client/porte.hpp"
#include "annotatore.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/store/account/profilo.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "qv/store/messaggi/righe.hpp"

namespace qv::client {

namespace {

using B = protocol::MessageBody;

// Clears the renewal flag whatever way the renewal ends.
struct FineRinnovo {
  std::atomic<bool>& flag;
  ~FineRinnovo() { flag.store(false); }
};

// Our profile goes to our other devices with the next body they receive; a failure is dropped.
void sync_photo_to_own_devices(Engine& engine) {
  // The task runs after this call has returned, so it takes its own shared pointer to the engine;
  // with no owner left or no runtime there is nothing to do.
  auto shared = engine.self.lock();
  auto ex = *engine.runtime.lock();
  if (!shared || !ex) return;
  auto task = [](std::shared_ptr<Engine> e) -> boost::asio::awaitable<void> {
    // The body is only a carrier for the profile: a typing notice set to false.
    const B typing{B::Typing{false}};
    (void)co_await e->own_devices->send_to_own_devices(*e, typing, std::nullopt);
  };
  esecuzione::spawn_task(*ex, task(std::move(shared)));
}

// False means the profile moved on during the upload, which is a normal outcome and kept apart
// from a store error.
struct Adozione {
  bool adottata = false;
};

// The new reference is taken only while the profile still names the blob the renewal began from.
store::Result<Adozione> adopt_renewed_photo(store::Store& store, const protocol::AttachmentRef& nuovo,
                                            const std::optional<std::string>& ricordato, ByteView jpeg,
                                            std::uint64_t now_ms) {
  // Comparison and save share one write transaction, so the profile cannot change between them.
  return store::in_write_transaction(store, [&](store::Store& s) -> store::Result<Adozione> {
    QV_TRY(auto profilo, store::load_profilo(s));
    // Two absent references also match: a first upload is adopted if the profile still has none.
    // If the renewal began from blob "a" and the profile now names "b", or nothing, the result is
    // false and nothing is written.
    const bool stessa = profilo.foto ? ricordato && profilo.foto->id == *ricordato : !ricordato;
    if (!stessa) return Adozione{false};
    QV_TRY(auto stato, store::mia_foto_stato_get(s));
    profilo.foto = nuovo;
    raise_photo_version(profilo);
    stato.caricata_ms = now_ms;
    // The upload just adopted satisfies any pending rotation; left set, this would make
    // photo_upload_fresh report the photo as due again at once.
    stato.ruota_dovuta = false;
    QV_TRY_VOID(store::profilo_save(s, profilo, jpeg, stato));
    return Adozione{true};
  });
}

// The kinds a person writes count by themselves; a wrapper counts as what it wraps; anything
// else only once we have written to the peer.
const B* content_kind(const B& body) {
  // Each pass peels one wrapper, so a Sync around an Inoltrato around a Text ends at the Text. The
  // result points into the given body and is valid only as long as that body.
  const B* current = &body;
  for (;;) {
    const B* inner = std::visit(
        [](const auto& k) -> const B* {
          using K = std::decay_t<decltype(k)>;
          if constexpr (std::is_same_v<K, B::Inoltrato> || std::is_same_v<K, B::DaUnAgente> ||
                        std::is_same_v<K, B::Sync>) {
            return &*k.inner;
          } else {
            return nullptr;
          }
        },
        current->value);
    if (!inner) return current;
    current = inner;
  }
}

// Kinds not listed here, such as Typing, are not refused: photo_visible_to_peer then asks whether
// we have written to the peer.
bool is_conversation_content(const B& body) {
  const auto& v = content_kind(body)->value;
  return std::holds_alternative<B::Text>(v) || std::holds_alternative<B::Attachment>(v) ||
         std::holds_alternative<B::Posizione>(v) || std::holds_alternative<B::Contatto>(v) ||
         std::holds_alternative<B::Sticker>(v);
}

}  // namespace

// The tests run in order and the first match decides. A withdrawal is looked up before the contact
// record, so a peer who is also blocked still yields in_ritiro. Store failures come back as errors
// and are never turned into an answer about visibility.
std::expected<VisibilitaFoto, ClientError> photo_visible_to_peer(Engine& engine, store::Store& store,
                                                                 const protocol::IdentityAddress& own,
                                                                 const protocol::IdentityAddress& peer,
                                                                 const protocol::MessageBody& body) {
  if (peer == own) return VisibilitaFoto::sono_io;
  const std::string testo = protocol::address_to_text(peer);
  {
    // The inner block releases this mutex before the store is read.
    std::lock_guard lock(stato_di(engine.allegati).foto_condivisa.mutex);
    if (stato_di(engine.allegati).foto_condivisa.ritiri_in_corso.contains(testo)) return VisibilitaFoto::in_ritiro;
  }
  auto contact = store::get_contact(store, peer);
  if (!contact) return std::unexpected(client_error_from_store(contact.error()));
  if (!*contact || (*contact)->blocked || (*contact)->richiesta || (*contact)->rifiutata) return VisibilitaFoto::nascosta;
  auto severed = store::reciso_exists(store, testo);
  if (!severed) return std::unexpected(client_error_from_store(severed.error()));
  if (*severed) return VisibilitaFoto::nascosta;
  if (is_conversation_content(body)) return VisibilitaFoto::visibile;
  auto written = store::has_written_to_peer(store, peer);
  if (!written) return std::unexpected(client_error_from_store(written.error()));
  return *written ? VisibilitaFoto::visibile : VisibilitaFoto::nascosta;
}

// A withdrawal and a hidden photo map to different decisions, so the two must stay separate values
// in VisibilitaFoto.
protocol::DecisioneFoto photo_decision(VisibilitaFoto visibilita) {
  switch (visibilita) {
    case VisibilitaFoto::sono_io: return protocol::DecisioneFoto::Tutto;
    case VisibilitaFoto::visibile: return protocol::DecisioneFoto::SoloContatti;
    case VisibilitaFoto::in_ritiro: return protocol::DecisioneFoto::SenzaFoto;
    case VisibilitaFoto::nascosta: return protocol::DecisioneFoto::SenzaVersione;
  }
  // Reached only by a value outside the enumerators, which is treated like a hidden photo.
  return protocol::DecisioneFoto::SenzaVersione;
}

// The limit of 2,160,000,000 ms is 25 days, and an upload exactly that old is still fresh. An
// upload time ahead of the clock counts as not fresh; testing that first also keeps the unsigned
// subtraction from wrapping.
bool photo_upload_fresh(std::uint64_t caricata_ms, bool ruota_dovuta, std::uint64_t now_ms) {
  return !ruota_dovuta && caricata_ms <= now_ms && now_ms - caricata_ms <= kFotoVecchiaMs;
}

boost::asio::awaitable<std::expected<bool, ClientError>> renew_profile_photo(std::shared_ptr<Engine> engine,
                                                                             bool rotate) {
  // The guard is built only after the exchange has won, so a caller that finds a renewal running
  // returns without clearing the other's flag.
  if (stato_di(engine->allegati).foto_condivisa.rinnovo_in_corso.exchange(true)) co_return false;
  FineRinnovo fine{stato_di(engine->allegati).foto_condivisa.rinnovo_in_corso};
  std::optional<SecretBytes> jpeg;
  std::optional<std::string> ricordato;
  {
    // The store is locked for these reads only, and released before the upload is awaited.
    auto store = engine->store.lock();
    auto letto = store::meta_get(*store, kMiaFotoJpeg);
    if (!letto) co_return std::unexpected(client_error_from_store(letto.error()));
    auto profilo = store::load_profilo(*store);
    if (!profilo) co_return std::unexpected(client_error_from_store(profilo.error()));
    jpeg = std::move(*letto);
    if (profilo->foto) ricordato = profilo->foto->id;
  }
  if (!jpeg) co_return false;
  // A view into jpeg, which must stay alive and unchanged across the upload and the save below.
  const ByteView foto(jpeg->data(), jpeg->size());
  auto nuovo = co_await upload_own_photo(*engine, foto);
  if (!nuovo) co_return std::unexpected(std::move(nuovo).error());
  store::Result<Adozione> adozione;
  {
    auto store = engine->store.lock();
    adozione = adopt_renewed_photo(*store, *nuovo, ricordato, foto, engine->orologio->unix_ms());
  }
  if (!adozione) co_return std::unexpected(client_error_from_store(adozione.error()));
  if (!adozione->adottata) {
    // The profile changed while the upload ran, so no profile refers to the new blob and it is
    // deleted.
    co_await delete_old_photo_blob(*engine, nuovo->id);
    co_return false;
  }
  // The old blob goes only after the new reference is saved. A rotation deletes it and announces
  // the photo; a first upload has no old blob and is just announced; a renewal for age leaves the
  // old blob in place and tells only our own devices.
  if (rotate) {
    if (ricordato) co_await delete_old_photo_blob(*engine, *ricordato);
    spawn_photo_announcement(engine);
  } else if (!ricordato) {
    spawn_photo_announcement(engine);
  } else {
    sync_photo_to_own_devices(*engine);
  }
  co_return true;
}

// Nobody waits for the result: a failure is logged here and goes no further.
void photo_renewal_task(std::shared_ptr<Engine> engine, bool rotate) {
  auto ex = *engine->runtime.lock();
  if (!ex) return;
  auto task = [](std::shared_ptr<Engine> e, bool ruota) -> boost::asio::awaitable<void> {
    auto esito = co_await renew_profile_photo(e, ruota);
    if (!esito) {
      kAnnotaFotoProfilo.con_errore(esecuzione::Livello::Info,
                                    ruota ? "foto non ruotata dopo un blocco" : "foto del profilo non rinnovata", esito.error());
    }
  };
  esecuzione::spawn_task(*ex, task(std::move(engine), rotate));
}

void renew_photo_if_due(Engine& engine, store::Store& store) {
  // A cheap early exit only; the exchange in renew_profile_photo is what settles a race between
  // two renewals.
  if (stato_di(engine.allegati).foto_condivisa.rinnovo_in_corso.load()) return;
  auto profilo = store::load_profilo(store);
  if (!profilo || profilo->foto_visibile_a != protocol::kVisibileAiContatti) return;
  // Without an uploaded reference there is work only if a JPEG is stored, which makes this the
  // path of a first upload.
  if (!profilo->foto) {
    auto jpeg = store::meta_get(store, kMiaFotoJpeg);
    if (!jpeg || !*jpeg) return;
  }
  auto stato = store::mia_foto_stato_get(store);
  if (!stato || photo_upload_fresh(stato->caricata_ms, stato->ruota_dovuta, engine.orologio->unix_ms())) return;
  auto condiviso = engine.self.lock();
  auto ex = *engine.runtime.lock();
  if (!condiviso || !ex) return;
  // Posted: the caller still holds the store mutex that the renewal takes.
  boost::asio::post(*ex, [condiviso = std::move(condiviso), ruota = stato->ruota_dovuta]() mutable {
    photo_renewal_task(std::move(condiviso), ruota);
  });
}

// The message to our own devices is spawned as a task of its own, so the announcement to contacts
// does not wait for it or depend on its success.
void spawn_photo_announcement(std::shared_ptr<Engine> engine) {
  auto ex = *engine->runtime.lock();
  if (!ex) return;
  auto task = [](std::shared_ptr<Engine> e) -> boost::asio::awaitable<void> {
    sync_photo_to_own_devices(*e);
    auto told = co_await e->profilo_ai_contatti->announce_name_to_contacts(*e);
    if (!told) kAnnotaFotoProfilo.con_errore(esecuzione::Livello::Info, "foto nuova non annunciata", told.error());
  };
  esecuzione::spawn_task(*ex, task(std::move(engine)));
}

// While this object lives, photo_visible_to_peer answers in_ritiro for the peer. The text must be
// the form address_to_text gives, or the lookup will not match.
RitiroInCorso::RitiroInCorso(Engine& engine, std::string peer) : engine_(engine), peer_(std::move(peer)) {
  auto& stato = stato_di(engine_.allegati).foto_condivisa;
  std::lock_guard lock(stato.mutex);
  stato.ritiri_in_corso.insert(peer_);
}

// The engine is used again here, so it must outlive this object.
RitiroInCorso::~RitiroInCorso() {
  auto& stato = stato_di(engine_.allegati).foto_condivisa;
  std::lock_guard lock(stato.mutex);
  stato.ritiri_in_corso.erase(peer_);
}

}  // namespace qv::client
