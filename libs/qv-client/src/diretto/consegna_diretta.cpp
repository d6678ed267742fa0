/*
 * Decides whether direct delivery may run at all and with which devices, and keeps the records
 * those decisions rest on. One group of functions weighs settings, carrier and contact rules;
 * another hands our proximity key out with messages, takes in the keys of others and replaces ours
 * when a contact is dropped. Lasting facts live in the store, streams and rows under the `diretto`
 * lock, and what only this run remembers in `viste_dirette`. Where two locks are held together,
 * `diretto` comes before the store and the store before the list times; the reverse order could
 * deadlock.
 */
#include "qv/client/diretto/consegna_diretta.hpp"

#include <algorithm>

#include "diretto/consegne.hpp"
#include "diretto/spinta.hpp"
#include "diretto/vicinanza.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/contatti.hpp"
#include "qv/client/diretto/file_diretti.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/porte.hpp"
#include "qv/client/satura.hpp"
#include "qv/client/sospensione.hpp"
#include "qv/client/stato_della_sessione.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/protocol/json.hpp"
#include "qv/trasporto/api/net_client.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/protocol/uno_a_uno/vicinanza.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "qv/store/messaggi/righe.hpp"

namespace qv::client {

namespace {

// Each device of a peer has a slot of its own, so a key sealed for one device is still due for the
// others.
std::string given_key_slot(const protocol::IdentityAddress& recipient, const Uuid& device) {
  return protocol::address_to_text(recipient) + "#" + device.text();
}

// A peer we may give our key: a live contact we wrote to, not excluded.
bool may_have_our_key(store::Store& store, const protocol::IdentityAddress& recipient, const protocol::Mia& mia) {
  const std::string text = protocol::address_to_text(recipient);
  if (mia.esclusi.contains(text)) return false;
  auto contact = store::get_contact(store, recipient);
  if (!contact || !*contact || (*contact)->blocked || (*contact)->richiesta) return false;
  auto severed = store::reciso_exists(store, text);
  // A read that fails counts as a refusal, here and below: in doubt the key is not given.
  if (!severed || *severed) return false;
  auto written = store::has_written_to_peer(store, recipient);
  return written && *written;
}

}  // namespace

// Defined where ConsegneDirette is complete: deleting through a pointer to an incomplete type
// would not run its destructor.
void ConsegneDiretteVia::operator()(ConsegneDirette* consegne) const { delete consegne; }
std::unique_ptr<ConsegneDirette, ConsegneDiretteVia> new_direct_deliveries() {
  return std::unique_ptr<ConsegneDirette, ConsegneDiretteVia>(new ConsegneDirette());
}
// The reference points into guarded state, so it may be used only while the caller holds the lock
// that `stato` came from. The pointer must already be set; it is not checked.
ConsegneDirette& deliveries_of(StatoDiretto& stato) { return *stato.consegne; }

// The setting bars direct traffic only while the carrier is active. With an inactive carrier this
// is false, so proximity_key_due may still hand out our key.
bool relay_bars_direct(Engine& engine, const ConsegneDirette& consegne) {
  return consegne.vettore.attivo && engine.contatti.passa_dal_server();
}

// Call it with the `diretto` lock held, since it reads the carrier's state and may fill in
// `acceso`. The checks on memory come first and the store is opened last, so a device with no
// usable carrier never gets as far as reading it.
bool direct_delivery_allowed(Engine& engine, ConsegneDirette& consegne) {
  if (!engine.config.consegna_diretta_accesa) return false;
  const StatoDelVettore& v = consegne.vettore;
  if (!v.attivo || !v.in_primo_piano || !v.usabile || v.maniglia == 0) return false;
  if (relay_bars_direct(engine, consegne) || engine.net->passaggio()) return false;
  // The guard is a temporary that ends with this condition, so this lock is no longer held when
  // the store's is taken.
  if (engine.sospensione.lock()->sospeso) return false;
  auto store = engine.store.lock();
  // Read from the store once and then remembered: a later change of the stored switch is seen here
  // only after `acceso` has been reset or set anew.
  if (!consegne.acceso) consegne.acceso = mia_get(*store).acceso;
  if (!*consegne.acceso) return false;
  auto identity = store::identity_load(*store);
  return identity && identity->address.realm.is_public();
}

bool direct_delivery_active(Engine& engine) {
  auto stato = engine.diretto.lock();
  return direct_delivery_allowed(engine, deliveries_of(*stato));
}

namespace {

// Being on the list is not enough: an entry for the same device that is no longer active does not
// count.
bool active_in(const protocol::SignedDeviceList& list, const Uuid& device) {
  return std::ranges::any_of(list.devices,
                             [&](const protocol::DeviceEntry& entry) { return entry.id == device && entry.active(); });
}

// Whether a contact's device may take part, but for the freshness of its list; the first rule
// that fails gives the verdict.
std::optional<VerdettoDiretto> contact_refusal(store::Store& store, const protocol::IdentityAddress& peer,
                                               const Uuid& device, std::uint64_t now) {
  auto contact = store::get_contact(store, peer);
  if (!contact || !*contact) return VerdettoDiretto::NonContatto;
  if ((*contact)->richiesta) return VerdettoDiretto::Richiesta;
  auto wrote = store::has_written_to_peer(store, peer);
  auto they_wrote = store::peer_has_written(store, peer);
  // Both sides must have written, and a read that fails counts as not written. Since this comes
  // before the block, a blocked contact who never wrote gets NonReciproco, not Escluso.
  if (!wrote || !*wrote || !they_wrote || !*they_wrote) return VerdettoDiretto::NonReciproco;
  if ((*contact)->blocked) return VerdettoDiretto::Escluso;
  auto severed = store::reciso_exists(store, protocol::address_to_text(peer));
  if (severed && *severed) return VerdettoDiretto::Reciso;
  // A missing pause counts as 0, which is never later than `now`; a pause that ends exactly at
  // `now` is already over.
  if ((*contact)->pausa_fino_ms.value_or(0) > now || (*contact)->sua_pausa_fino_ms.value_or(0) > now) {
    return VerdettoDiretto::InPausa;
  }
  auto elenco = verified_device_list_of(store, peer);
  if (!elenco || !active_in(*elenco, device)) return VerdettoDiretto::Dispositivo;
  return std::nullopt;
}

std::optional<protocol::SignedDeviceList> listed_device_list(const protocol::DeiContatti& contatti,
                                                             const std::string& address) {
  const auto found = contatti.per.find(address);
  if (found == contatti.per.end()) return std::nullopt;
  return device_list_from_text(found->second.elenco);
}

// The later of this run's note and the stored one; 0 when neither is had. A time ahead of `now`
// is no verification: noted while the clock ran ahead, it would keep a list fresh that nobody
// has read since.
std::uint64_t list_verified_at(Engine& engine, const protocol::DeiContatti& contatti, const std::string& address,
                               std::uint64_t now) {
  std::uint64_t at = 0;
  // With now at 5000, a stored time of 4000 and one of 6000 noted in this run, the result is 4000:
  // the later one is ahead of the clock and is passed over.
  const auto take = [&](std::uint64_t t) {
    if (age_since(now, t)) at = std::max(at, t);
  };
  if (const auto found = contatti.per.find(address); found != contatti.per.end()) {
    take(found->second.elenco_letto_ms.value_or(0));
  }
  // Locked while the caller holds the store's lock, the same order as in
  // note_verified_device_list.
  auto times = engine.viste_dirette.elenchi_verificati.lock();
  if (const auto found = times->find(address); found != times->end()) take(found->second);
  return at;
}

class AllaConsegnaDiretta final : public ElenchiVerificati {
 public:
  void note_verified_device_list(Engine& engine, const protocol::IdentityAddress& address,
                                 const std::optional<protocol::SignedDeviceList>& list) override {
    // The qualified name is needed: a plain call would find this method itself and recurse without
    // end.
    qv::client::note_verified_device_list(engine, address, list);
  }
};

// Engine and address are taken by value because the task outlives the call that started it; the
// shared pointer keeps the engine alive across the wait.
boost::asio::awaitable<void> refresh_contact_list(std::shared_ptr<Engine> engine, protocol::IdentityAddress peer) {
  std::optional<protocol::Contact> contact;
  {
    // The contact is copied out and the lock dropped before the fetch: held across the suspension,
    // it would keep the others waiting for as long as the network takes.
    auto store = engine->store.lock();
    if (auto read = store::get_contact(*store, peer); read && *read) contact = std::move(**read);
  }
  if (!contact) co_return;
  // What counts is what the fetch notes on its way.
  (void)co_await peer_device_list(*engine, std::move(*contact), std::nullopt);
}

}  // namespace

// The first rule that fails names the verdict. The peer's own standing is judged before the state
// of this device, so an excluded contact gets Escluso even when direct delivery is switched off.
// This function does not take the `diretto` lock; the caller brings what it knows of the bar in
// `sbarrato`.
VerdettoDiretto direct_peer_verdict(Engine& engine, bool sbarrato, const protocol::IdentityAddress& peer,
                                    const Uuid& device) {
  const std::uint64_t now = engine.orologio->unix_ms();
  // Filled under the store's lock but judged after its release, so that the checks on session and
  // suspension do not take their locks inside it.
  bool acceso = false;
  bool pubblico = false;
  std::uint64_t verificato_ms = 0;
  {
    auto store = engine.store.lock();
    auto identity = store::identity_load(*store);
    auto own_device = store::device_id_get(*store);
    if (!identity || !own_device) return VerdettoDiretto::NonContatto;
    const protocol::Mia mia = mia_get(*store);
    acceso = mia.acceso;
    pubblico = identity->address.realm.is_public();
    const std::string text = protocol::address_to_text(peer);
    // Our own other devices skip the exclusion and contact rules and need only be active on our
    // own list.
    const bool own = peer == identity->address;
    if (!own && mia.esclusi.contains(text)) return VerdettoDiretto::Escluso;
    const protocol::DeiContatti contatti = dei_contatti_get(*store);
    verificato_ms = list_verified_at(engine, contatti, text, now);
    if (!own) {
      if (auto refused = contact_refusal(*store, peer, device, now)) return *refused;
    } else {
      if (device == *own_device) return VerdettoDiretto::Dispositivo;
      // The list in memory goes first; the stored one, kept under our own address, stands in when
      // there is none.
      auto elenco = engine.chiavi.own_list_copy().list;
      if (!elenco) elenco = listed_device_list(contatti, text);
      if (!elenco || !active_in(*elenco, device)) return VerdettoDiretto::Dispositivo;
    }
    if (verificato_ms == 0) return VerdettoDiretto::Elenco;
  }
  const bool sessione = *engine.linea.sender.lock() != nullptr;
  // The subtraction cannot wrap: list_verified_at drops times ahead of this same `now`, and 0 has
  // been turned away above. How old a list may be depends on whether a session is up; an age equal
  // to the limit still passes.
  if (now - verificato_ms > (sessione ? kElencoFrescoConSessione : kElencoFrescoSenzaSessione)) return VerdettoDiretto::Elenco;
  if (!acceso) return VerdettoDiretto::Spento;
  if (sbarrato || engine.net->passaggio()) return VerdettoDiretto::Sbarrato;
  if (engine.sospensione.lock()->sospeso) return VerdettoDiretto::Sospeso;
  if (!pubblico) return VerdettoDiretto::Reame;
  return VerdettoDiretto::Ammesso;
}

std::optional<protocol::SignedDeviceList> verified_device_list_of(store::Store& store, const protocol::IdentityAddress& peer) {
  auto list = stored_device_list(store, peer);
  if (!list) return std::nullopt;
  return std::move(*list);
}

// Our own list sits in the contacts' map under our own address. Nothing comes back when the
// identity cannot be read or no entry is there.
std::optional<protocol::SignedDeviceList> own_device_list_stored(Engine& engine) {
  auto store = engine.store.lock();
  auto identity = store::identity_load(*store);
  if (!identity) return std::nullopt;
  return listed_device_list(dei_contatti_get(*store), protocol::address_to_text(identity->address));
}

// Without a list only the time of verification is refreshed and the stored text stays as it was.
void note_verified_device_list(Engine& engine, const protocol::IdentityAddress& address,
                               const std::optional<protocol::SignedDeviceList>& list) {
  const std::uint64_t now = engine.orologio->unix_ms();
  const std::string text = protocol::address_to_text(address);
  // Held from the read to the write: the whole map is written back, so a change made in between by
  // another thread would be lost.
  auto store = engine.store.lock();
  protocol::DeiContatti contatti = dei_contatti_get(*store);
  protocol::DiUnContatto& voce = contatti.per[text];
  bool cambiato = false;
  if (list) {
    std::string testo = protocol::json::to_json(*list);
    cambiato = voce.elenco != testo;
    if (cambiato) voce.elenco = std::move(testo);
  }
  (*engine.viste_dirette.elenchi_verificati.lock())[text] = now;
  // The stored time is what a restart goes by: written again at most once an hour for the same
  // list, and at once over a time ahead of the clock.
  const auto eta = age_since(now, voce.elenco_letto_ms.value_or(0));
  // A list stored at 10:00 and read again unchanged at 10:40 only updates this run's note, so a
  // restart at 10:50 goes by 10:00. Read again at 11:01, it is stored with the new time.
  if (cambiato || !voce.elenco_letto_ms || !eta || *eta > kRiscritturaDellElenco) {
    voce.elenco_letto_ms = now;
    (void)dei_contatti_put(*store, contatti);
  }
}

std::shared_ptr<ElenchiVerificati> verified_lists_for_direct_delivery() { return std::make_shared<AllaConsegnaDiretta>(); }

// Returns at once and reports nothing: a later direct_peer_verdict sees the outcome through the
// noted time. With no runtime set, or an engine already going away, nothing is started.
void refresh_peer_device_list(Engine& engine, const protocol::IdentityAddress& peer) {
  const auto executor = *engine.runtime.lock();
  auto shared = engine.self.lock();
  if (executor && shared) esecuzione::spawn_task(*executor, refresh_contact_list(std::move(shared), peer));
}

bool seen_direct_before(Engine& engine, const Digest32& digest) {
  std::lock_guard l(engine.viste_dirette.m);
  return engine.viste_dirette.insieme.contains(digest);
}

void note_seen_direct(Engine& engine, const Digest32& digest) {
  VisteDirette& viste = engine.viste_dirette;
  std::lock_guard l(viste.m);
  // The set answers lookups and the queue remembers arrival order; both must hold the same
  // digests. A repeat stops here, so it neither enters the queue twice nor moves to the back.
  if (!viste.insieme.insert(digest).second) return;
  viste.coda.push_back(digest);
  // Past the limit the oldest digest leaves both, and from then on it counts as unseen.
  if (viste.coda.size() > kVisteDirette) {
    viste.insieme.erase(viste.coda.front());
    viste.coda.pop_front();
  }
}

void remember_delivered_uid(Engine& engine, const std::string& uid) {
  VisteDirette& viste = engine.viste_dirette;
  std::lock_guard l(viste.m);
  if (std::ranges::find(viste.uid_consegnati, uid) != viste.uid_consegnati.end()) return;
  // Room is made before the new one is added, so the queue never grows past its limit; a uid
  // already there keeps its place.
  if (viste.uid_consegnati.size() >= kUidConsegnati) viste.uid_consegnati.pop_front();
  viste.uid_consegnati.push_back(uid);
}

// Holds only for the moment of the call, as the lock is released on return. To act on the answer,
// use record_unless_in_flight_direct.
bool is_in_flight_direct(Engine& engine, std::int64_t outbox_id) {
  auto stato = engine.diretto.lock();
  return deliveries_of(*stato).tavola.in_volo.contains(outbox_id);
}

// The lock stays held while `record` runs, so the row cannot go in flight between the check and
// the record. `record` must therefore be brief and must not ask for the `diretto` lock again.
bool record_unless_in_flight_direct(Engine& engine, std::int64_t outbox_id, const std::function<void()>& record) {
  auto stato = engine.diretto.lock();
  if (deliveries_of(*stato).tavola.in_volo.contains(outbox_id)) return false;
  record();
  return true;
}

// Answers true once for each row handed back: asking also removes the mark.
bool take_handed_back(Engine& engine, std::int64_t outbox_id) {
  auto stato = engine.diretto.lock();
  return deliveries_of(*stato).restituite.erase(outbox_id) > 0;
}

void direct_delivery_session_end(Engine& engine) { pump_all_connections(engine); }

bool record_direct_file_capability(store::Store& store, const protocol::IdentityAddress& sender, const Uuid& device,
                                   std::uint8_t file_diretti) {
  return mark_direct_file_device(store, sender, device, file_diretti).has_value();
}

// Takes in a key view that came with a message, from another device of ours or from a contact. A
// view that is not wanted is passed over as a success, so an error means that the store failed.
// The store is the caller's, and no lock is taken here.
std::expected<void, ClientError> apply_proximity_key_view(store::Store& store, const protocol::IdentityAddress& sender,
                                                          const Uuid& sender_device,
                                                          const protocol::ChiaveDiVicinanza& vista,
                                                          const protocol::IdentityAddress& own, std::uint64_t now_ms) {
  if (sender == own) {
    protocol::Mia mia = mia_get(store);
    if (!take_sibling_view(mia, vista, sender_device.text(), system_random(), now_ms)) return {};
    if (auto put = mia_put(store, mia); !put) return std::unexpected(client_error_from_store(put.error()));
    return {};
  }
  auto contact = store::get_contact(store, sender);
  if (!contact) return std::unexpected(client_error_from_store(contact.error()));
  if (!*contact || (*contact)->blocked || (*contact)->richiesta) return {};
  const std::string text = protocol::address_to_text(sender);
  auto severed = store::reciso_exists(store, text);
  if (!severed) return std::unexpected(client_error_from_store(severed.error()));
  auto wrote = store::has_written_to_peer(store, sender);
  if (!wrote) return std::unexpected(client_error_from_store(wrote.error()));
  // A key is kept only from a contact we have written to and who is not severed.
  if (*severed || !*wrote) return {};
  protocol::DeiContatti contatti = dei_contatti_get(store);
  // The lookup may add an empty entry, but only to the local copy: when the key is not taken, that
  // copy is dropped unwritten.
  if (!take_contact_key(contatti.per[text], vista, now_ms)) return {};
  if (auto put = dei_contatti_put(store, contatti); !put) return std::unexpected(client_error_from_store(put.error()));
  return {};
}

// Gives the key to send along with this message, or nothing when it is not due or not allowed. It
// records no handover itself: the caller reports that through proximity_key_sealed, and a key that
// was never sealed stays due.
std::optional<protocol::ChiaveDiVicinanza> proximity_key_due(Engine& engine, const protocol::IdentityAddress& recipient,
                                                             const Uuid& device, const protocol::MessageBody& body) {
  if (!engine.config.consegna_diretta_accesa || std::holds_alternative<protocol::MessageBody::Typing>(body.value)) {
    return std::nullopt;
  }
  {
    // Scoped so that the `diretto` lock is released before the store's is taken.
    auto stato = engine.diretto.lock();
    if (relay_bars_direct(engine, deliveries_of(*stato))) return std::nullopt;
  }
  std::optional<protocol::ChiaveDiVicinanza> key;
  bool da_ridare = false;
  {
    auto store = engine.store.lock();
    auto identity = store::identity_load(*store);
    if (!identity || !identity->address.realm.is_public()) return std::nullopt;
    const protocol::Mia mia = mia_get(*store);
    if (!mia.acceso) return std::nullopt;
    if (recipient == identity->address) {
      da_ridare = mia.da_ridare.contains(device.text());
    } else if (!may_have_our_key(*store, recipient, mia)) {
      return std::nullopt;
    }
    auto current = current_own_key(*store, system_random(), engine.orologio->unix_ms());
    if (!current) return std::nullopt;
    key = std::move(*current);
  }
  // One of our devices marked to be given the key again gets it whatever the table of past
  // handovers says.
  if (da_ridare) return key;
  const std::uint64_t now = engine.orologio->unix_ms();
  std::lock_guard l(engine.viste_dirette.m);
  const auto found = engine.viste_dirette.chiavi_date.find(given_key_slot(recipient, device));
  // If generation 4 was given to this device a short while ago, it is not due again until
  // kGiornoDiVicinanza has passed, while generation 5 is due at once. A handover time ahead of the
  // clock counts as age 0, so the key is held back.
  if (found != engine.viste_dirette.chiavi_date.end() && found->second.first == key->generazione &&
      (now > found->second.second ? now - found->second.second : 0) < kGiornoDiVicinanza) {
    return std::nullopt;
  }
  return key;
}

// Without this call the key would go out again with each message. It leaves `da_ridare` alone, so
// a device of ours listed there stays due.
void proximity_key_sealed(Engine& engine, const protocol::IdentityAddress& recipient, const Uuid& device,
                          const protocol::ChiaveDiVicinanza& key) {
  std::lock_guard l(engine.viste_dirette.m);
  engine.viste_dirette.chiavi_date[given_key_slot(recipient, device)] = {key.generazione, engine.orologio->unix_ms()};
}

bool accepts_direct_files_from(Engine& engine, store::Store& store, const protocol::IdentityAddress& own,
                               const protocol::IdentityAddress& recipient) {
  // Our own address is never accepted, and a contact lookup that fails counts as a no.
  if (!engine.config.file_diretti_accesi || recipient == own) return false;
  return live_contact_in_store(store, recipient).value_or(false);
}

std::expected<void, ClientError> readmit_to_direct_delivery(store::Store& store, const protocol::IdentityAddress& peer,
                                                            std::uint64_t at_ms) {
  protocol::Mia mia = mia_get(store);
  // When there is nothing to readmit the store is left unwritten, and that is a success.
  if (!readmit(mia, protocol::address_to_text(peer), at_ms)) return {};
  if (auto put = mia_put(store, mia); !put) return std::unexpected(client_error_from_store(put.error()));
  return {};
}

void rotate_proximity_key(Engine& engine, const std::optional<protocol::IdentityAddress>& peer) {
  {
    auto store = engine.store.lock();
    protocol::Mia mia = mia_get(*store);
    const auto text = peer ? std::optional(protocol::address_to_text(*peer)) : std::nullopt;
    rotate_own_key(mia, text, system_random(), engine.orologio->unix_ms());
    (void)mia_put(*store, mia);
  }
  {
    std::lock_guard l(engine.viste_dirette.m);
    // Forgetting the handovers makes the new key due for each device with the next message to it
    // that may carry one.
    engine.viste_dirette.chiavi_date.clear();
  }
  announce_if_enabled(engine);
}

void announce_if_enabled(Engine& engine) {
  bool attivo = false;
  {
    auto stato = engine.diretto.lock();
    // Only the flag is copied under the lock; the event is raised after its release, so that
    // whoever handles it can take the lock.
    attivo = deliveries_of(*stato).vettore.attivo;
  }
  if (attivo) raise_event(engine, eventi::DirettoAnnuncio{});
}

// Cuts a contact off in steps that each release their lock before the next: its streams and nearby
// entries, the close events, its stored entry, and last our key.
void drop_direct_delivery_contact(Engine& engine, const protocol::IdentityAddress& peer) {
  std::vector<std::uint64_t> chiusi;
  {
    auto stato = engine.diretto.lock();
    ConsegneDirette& c = deliveries_of(*stato);
    for (auto& [conn, flusso] : c.tavola.connessioni) {
      // A stream whose peer is not known yet cannot be matched and is left alone.
      if (!flusso.remota || flusso.remota->indirizzo != peer) continue;
      // Frames still queued for this contact are thrown away, and no goodbye is written.
      flusso.invio.da_scrivere.clear();
      // The stream stays in the table: upkeep_tick finds it closed, waits out its span and then
      // hands back the rows still awaiting a receipt.
      flusso.invio.chiusa = true;
      chiusi.push_back(conn);
    }
    std::erase_if(c.vicini, [&](const auto& v) { return v.second.indirizzo == peer; });
  }
  for (const std::uint64_t conn : chiusi) raise_event(engine, eventi::DirettoChiudi{conn});
  {
    auto store = engine.store.lock();
    protocol::DeiContatti contatti = dei_contatti_get(*store);
    if (contatti.per.erase(protocol::address_to_text(peer)) > 0) (void)dei_contatti_put(*store, contatti);
  }
  // The contact may hold our present key, so that key is replaced once the contact's own entry is
  // gone.
  rotate_proximity_key(engine, peer);
}

}  // namespace qv::client
