// Attachments kept on this device for a direct transfer: whether one may stay, its mark, and
// its upload in the background or awaited.
#include "qv/client/diretto/su_richiesta.hpp"

#include <algorithm>

#include "annotatore.hpp"
#include "diretto/record_su_richiesta.hpp"
#include "qv/client/allegati.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/contatti.hpp"
#include "qv/client/diretto/consegna_diretta.hpp"
#include "qv/client/diretto/file_diretti.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/comune.hpp"
#include "qv/client/porte.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/store/account/passa_dal_server.hpp"
#include "qv/store/allegati/file_diretti.hpp"
#include "qv/store/allegati/riferimenti.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "errore/esiti.hpp"

namespace qv::client {

namespace {

using store::FileDirettiGenere;

class CaricamentoDelDiretto final : public CaricamentoSuRichiesta {
 public:
  bool may_leave_upload_to_direct(Engine& engine, std::string_view username, std::uint64_t size) override {
    // The namespace is spelled out because the bare name would find this member and call itself
    // without end.
    return client::may_leave_upload_to_direct(engine, username, size);
  }
  void record_da_caricare(Engine& engine, std::string_view id, std::string_view username,
                          std::uint64_t dichiarato) override {
    client::record_da_caricare(engine, id, username, dichiarato);
  }
};

// The first contact of that name, as the send paths name it.
std::optional<protocol::Contact> contact_named(store::Store& store, std::string_view username) {
  // A store that cannot be read gives the same answer as an unknown name, so callers take the
  // cautious branch for both.
  auto contatti = store::list_contacts(store);
  if (!contatti) return std::nullopt;
  const auto it = std::ranges::find(*contatti, username, &protocol::Contact::username);
  if (it == contatti->end()) return std::nullopt;
  return std::move(*it);
}

// One background upload per attachment: the id is in the set while it runs.
class CaricamentoInCorsoDiretto {
 public:
  CaricamentoInCorsoDiretto(Engine& engine, std::string id) : engine_(engine), id_(std::move(id)) {}
  // Takes the direct-delivery lock, so the guard must not go out of scope while the same thread
  // holds it.
  ~CaricamentoInCorsoDiretto() { engine_.diretto.lock()->caricamenti_su_richiesta.erase(id_); }
  CaricamentoInCorsoDiretto(const CaricamentoInCorsoDiretto&) = delete;
  CaricamentoInCorsoDiretto& operator=(const CaricamentoInCorsoDiretto&) = delete;

 private:
  Engine& engine_;
  std::string id_;
};

// The id comes by value because the coroutine outlives the call that made it, and `contesto` stays
// in its frame until the upload through its `ctx` ends.
boost::asio::awaitable<Result<void>> upload_kept_copy(Engine& engine, std::string id, std::uint64_t dichiarato) {
  auto contesto = attachment_context(engine);
  if (!contesto) co_return std::unexpected(std::move(contesto).error());
  co_return co_await upload_local_copy((*contesto)->ctx, std::move(id), dichiarato);
}

void caricamento_non_riuscito(const ClientError& e) {
  kAnnotaCaricaDiretto(esecuzione::Livello::Info, "file in diretta: caricamento a richiesta non riuscito",
                       {{"errore", error_text(e)}});
}

}  // namespace

std::shared_ptr<CaricamentoSuRichiesta> upload_on_request_path() { return std::make_shared<CaricamentoDelDiretto>(); }

// A stored list counts only if it names the very address asked for; a read error and a missing
// list both give none.
std::optional<protocol::SignedDeviceList> device_list_of(store::Store& store, const protocol::IdentityAddress& address) {
  auto list = stored_device_list(store, address);
  if (!list || !*list || !((*list)->address == address)) return std::nullopt;
  return std::move(**list);
}

// With active devices A and B and only A marked the answer is false. It is false as well without a
// list, when the marks cannot be read, and when no device is active, since all_of alone would
// accept an empty list.
bool all_active_devices_marked(store::Store& store, const protocol::IdentityAddress& peer) {
  const auto list = device_list_of(store, peer);
  if (!list) return false;
  const auto marked = direct_file_ids_of_peer(store, peer).value_or(std::vector<Uuid>{});
  const auto active = protocol::active_devices(*list);
  return !active.empty() && std::ranges::all_of(active, [&](const protocol::DeviceEntry& d) {
    return std::ranges::find(marked, d.id) != marked.end();
  });
}

// Each condition can only turn the answer to false, so that whatever is unknown or unreadable
// leads to the ordinary upload. The checks that need no store come first.
bool may_leave_upload_to_direct(Engine& engine, std::string_view username, std::uint64_t size) {
  if (!engine.config.file_diretti_accesi || !engine.config.carica_su_richiesta_acceso) return false;
  // A file of exactly the minimum size is still uploaded; only a larger one may wait.
  if (size <= kMinimoPerIlDiretto || !engine.media.cartella) return false;
  // A setting that cannot be read counts as on, which rules the direct road out.
  if (store::passa_dal_server_is_on(*engine.store.lock()).value_or(true)) return false;
  const auto own = load_own_identity(engine);
  if (!own) return false;
  protocol::IdentityAddress peer;
  {
    auto store = engine.store.lock();
    const auto contact = contact_named(*store, username);
    if (!contact || contact->blocked) return false;
    const auto now = engine.orologio->unix_ms();
    // A pause that ends at this very millisecond is already over: with now at 5000, an end of 5000
    // does not bar and 5001 does.
    const auto later = [&](const std::optional<std::uint64_t>& t) { return t && *t > now; };
    if (later(contact->pausa_fino_ms) || later(contact->sua_pausa_fino_ms)) return false;
    // Another device of ours could not serve the copy that only this one keeps.
    const auto ours = device_list_of(*store, own->address);
    if (!ours || protocol::active_devices(*ours).size() > 1) return false;
    if (!all_active_devices_marked(*store, contact->address)) return false;
    peer = contact->address;
  }
  // Asked under a fresh lock, the first having been let go with its block; only the address is
  // carried over.
  return live_contact_in_store(*engine.store.lock(), peer).value_or(false);
}

// Without a contact of that name no mark is written. The mark holds the peer's address, not the
// name, because answer_upload_request compares it with the sender of a request.
void record_da_caricare(Engine& engine, std::string_view id, std::string_view username, std::uint64_t dichiarato) {
  std::optional<protocol::Contact> contact;
  {
    auto store = engine.store.lock();
    contact = contact_named(*store, username);
  }
  if (!contact) return;
  const std::string testo = protocol::json::to_json(DaCaricare{protocol::address_to_text(contact->address), dichiarato});
  auto store = engine.store.lock();
  if (auto scritto = store::file_diretti_meta_set(*store, FileDirettiGenere::DaCaricare, id, as_bytes(testo)); !scritto) {
    kAnnotaCaricaDiretto(esecuzione::Livello::Avviso, "file in diretta: allegato da caricare non segnato",
                         {{"errore", scritto.error().text()}});
  }
}

// The copy waits here only if every active device of the peer is marked; one that is not, or an
// unknown contact, has the upload started at once.
void direct_file_offer_peers(Engine& engine, std::string_view username, std::string_view id) {
  bool tutti = false;
  {
    auto store = engine.store.lock();
    if (const auto contact = contact_named(*store, username)) tutti = all_active_devices_marked(*store, contact->address);
  }
  if (!tutti) spawn_upload_on_request(engine, std::string(id));
}

// Without a runtime, or once the engine is going away, nothing starts and the mark stays as it
// was.
void spawn_upload_on_request(Engine& engine, std::string id) {
  const auto executor = *engine.runtime.lock();
  auto shared = engine.self.lock();
  if (!executor || !shared) return;
  esecuzione::spawn_task(*executor, upload_on_request_task(std::move(shared), std::move(id)));
}

boost::asio::awaitable<void> upload_on_request_task(std::shared_ptr<Engine> engine, std::string id) {
  // Held before the mark is read, so that an upload that ends meanwhile cannot be repeated
  // on a mark it has already let go.
  if (!engine->diretto.lock()->caricamenti_su_richiesta.insert(id).second) co_return;
  // Built only after the insert succeeded: a second task that finds the id taken returns above,
  // without erasing the entry of the first.
  const CaricamentoInCorsoDiretto tenuto(*engine, id);
  // The mark is cleared only after an upload that succeeded, or when there is nothing left to
  // send. A failed read or upload leaves it, so that a later request can try again.
  auto mark = read_upload_mark(*engine, id);
  if (!mark) co_return caricamento_non_riuscito(mark.error());
  if (!*mark) co_return;

  std::optional<protocol::AttachmentRef> ref;
  if (const auto peer = protocol::parse_address((*mark)->peer)) {
    auto store = engine->store.lock();
    ref = store::sent_attachment_ref_to_peer(*store, *peer, id).value_or(std::nullopt);
  }
  if (!ref) {
    // With no sent message that refers to the attachment the mark is of no use, unless an upload
    // of it is still under way; then it is kept.
    if (!engine->allegati.upload_in_progress(id)) clear_upload_request_mark(*engine, id);
    co_return;
  }
  // The expiry instant itself counts as expired, and an expired attachment is not uploaded.
  if (ref->scade_alle_ms && engine->orologio->unix_ms() >= *ref->scade_alle_ms) {
    clear_upload_request_mark(*engine, id);
    co_return;
  }
  if (auto caricato = co_await upload_kept_copy(*engine, id, (*mark)->dichiarato); !caricato) {
    co_return caricamento_non_riuscito(caricato.error());
  }
  clear_upload_request_mark(*engine, id);
  kAnnotaCaricaDiretto(esecuzione::Livello::Info, "file in diretta: allegato caricato quando serviva");
}

// The awaited form: no mark means nothing is owed and is a success, while a failure, even to
// remove the mark, goes back to the caller instead of to the log.
boost::asio::awaitable<Result<void>> upload_on_request(std::shared_ptr<Engine> engine, std::string id) {
  auto mark = read_upload_mark(*engine, id);
  if (!mark) co_return std::unexpected(std::move(mark).error());
  if (!*mark) co_return Result<void>{};
  if (auto caricato = co_await upload_kept_copy(*engine, id, (*mark)->dichiarato); !caricato) co_return caricato;
  auto store = engine->store.lock();
  if (auto tolto = store::file_diretti_meta_set(*store, FileDirettiGenere::DaCaricare, id, std::nullopt); !tolto) {
    co_return std::unexpected(client_error_from_store(tolto.error()));
  }
  co_return Result<void>{};
}

// Removes the mark in any case, but answers true only if there was one and no background upload
// held the id. A mark found while an upload runs is therefore removed with the answer false.
bool take_upload_request_mark(Engine& engine, std::string_view id) {
  const bool fermo = !engine.diretto.lock()->caricamenti_su_richiesta.contains(id);
  auto store = engine.store.lock();
  auto mark = store::meta_get(*store, std::string(kChiaveDaCaricare) + std::string(id));
  if (!mark || !*mark) return false;
  (void)store::file_diretti_meta_set(*store, FileDirettiGenere::DaCaricare, id, std::nullopt);
  return fermo;
}

void clear_upload_request_mark(Engine& engine, std::string_view id) {
  (void)store::file_diretti_meta_set(*engine.store.lock(), FileDirettiGenere::DaCaricare, id, std::nullopt);
}

// Only the peer named in the mark can set off the upload; a request from another sender, or for an
// attachment without a mark, is passed over in silence.
void answer_upload_request(Engine& engine, const protocol::IdentityAddress& sender, std::string_view id) {
  auto mark = read_upload_mark(engine, id);
  if (!mark || !*mark || (*mark)->peer != protocol::address_to_text(sender)) return;
  spawn_upload_on_request(engine, std::string(id));
}

}  // namespace qv::client
