/*
 * Brings the account's own devices up to date when a session starts. Devices found to be new get
 * the address book, one conversation state per contact and then one per severed peer, each sealed
 * separately for each device. After that, states still waiting in the store go out to the own
 * devices, even if the address book failed. Lists are copied out of the store before sending, so
 * its lock is not held across a send.
 */
#include "invio/rubrica_ai_nuovi.hpp"

#include <set>

#include "qv/client/chiavi.hpp"
#include "invio/copie_ai_miei.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "invio/per_dispositivo.hpp"
#include "invio/righe.hpp"
#include "invio/uscite.hpp"
#include "qv/client/messaggi/righe.hpp"
#include "qv/client/porte.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/store/account/notifiche.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "annotatore.hpp"
#include "errore/esiti.hpp"

namespace qv::client {

namespace {

using Stato = protocol::MessageBody::StatoConversazione;

// One run over the new devices: those given up are skipped by every later body.
struct GiroDellaRubrica {
  Engine& engine;
  protocol::IdentityAddress own;
  std::vector<Uuid> devices;
  std::map<Uuid, protocol::InitialMessage> initial;
  // Lives as long as the run, so a device that fails on a contact is skipped for the severed peers
  // too.
  std::set<Uuid> given_up{};

  // Sends one entry to each device under a single uid. A device that cannot be sealed for is
  // dropped and the others go on, while a failed delivery ends the whole run. With devices A and B
  // and three entries, if B fails on the first, the second and third are sealed for A alone.
  boost::asio::awaitable<Result<void>> offer(Stato entry) {
    const protocol::MessageBody body{std::move(entry)};
    const std::string uid = fresh_uuid_text();
    for (const auto& device : devices) {
      if (given_up.contains(device)) continue;
      auto sealed = co_await retry_within_ten_seconds(engine, own, device, body, uid);
      // Two ways to fail: an error, or a success holding nothing because there is no session. The
      // log tells them apart.
      if (!sealed || !*sealed) {
        invio::annota(esecuzione::Livello::Avviso, "rubrica non cifrata per un proprio dispositivo",
                      {{"dispositivo", device.text()},
                       {"errore", sealed ? std::string("nessuna sessione") : error_text(sealed.error())}});
        given_up.insert(device);
        continue;
      }
      std::optional<protocol::InitialMessage> opening;
      // Copied, not moved: later entries for the same device carry the initial message again.
      if (auto it = initial.find(device); it != initial.end()) opening = it->second;
      QV_CO_TRY_VOID(co_await deliver_to_own_device(engine, own, device, std::move(opening), std::move(**sealed),
                     false));
    }
    co_return Result<void>{};
  }
};

bool left_out_of_address_book(const protocol::Contact& c) {
  // A richiesta is left out only once it is also rifiutata; one still undecided is sent, with
  // accettata false.
  return c.blocked || c.inviti == false || (c.richiesta && c.rifiutata);
}

// Step 12 of a session's start: the address book for the devices that are new.
boost::asio::awaitable<Result<void>> address_book_for_new_own_devices(Engine& engine) {
  QV_CO_TRY(auto noi, load_ourselves(engine));
  // Dropped before the refresh because the new devices are worked out from this list, and a cached
  // one could miss them.
  forget_device_list_cache(engine);
  QV_CO_TRY(auto list, co_await refresh_device_list(engine, noi.username, *noi.own));
  // noi is moved in here; from now on it is reached through destinazioni.noi.
  QV_CO_TRY(auto destinazioni, co_await own_targets_from_list(engine, std::move(noi), list, std::nullopt));
  if (destinazioni.new_devices.empty()) co_return Result<void>{};
  // A resolution running beside this one may have opened a device's session first: its opening
  // is then only in the stored session.
  QV_CO_TRY_VOID(prepare_initial_messages(engine, destinazioni.noi.own->address, destinazioni.new_devices,
                 destinazioni.initial, engine.orologio->unix_ms()));
  QV_CO_TRY_VOID(co_await address_book_to_new_devices(engine, destinazioni.noi.own->address,
                 std::move(destinazioni.new_devices), std::move(destinazioni.initial)));
  co_return Result<void>{};
}

boost::asio::awaitable<void> pending_states_to_own_devices(Engine& engine) {
  std::vector<protocol::MessageBody> pending;
  {
    auto store = engine.store.lock();
    if (auto listed = store::stati_per_i_miei_get(*store)) pending = std::move(*listed);
  }
  std::size_t sent = 0;
  for (auto& body : pending) {
    auto reached = co_await engine.own_devices->send_to_own_devices(engine, std::move(body), std::nullopt);
    // Stops at the first failure because the sent bodies are dropped by count from the front. Of
    // five bodies, if the third fails, sent is 2 and the last three stay. Skipping the third and
    // sending the fourth would make the count 3 and drop the unsent third.
    if (!reached) break;
    ++sent;
  }
  // If this drop fails, the bodies remain stored and are sent again by a later run.
  if (sent > 0) (void)store::stati_per_i_miei_drop_front(*engine.store.lock(), sent);
}

}  // namespace

Stato address_book_entry(const protocol::Contact& contact, const store::NienteSchermate& schermate) {
  Stato out;
  out.peer = protocol::address_to_text(contact.address);
  out.pinned = contact.pinned;
  if (contact.muted_until_ms) out.muted_until_ms = contact.muted_until_ms;
  out.archived = contact.archived;
  // Holds because address_book_to_new_devices leaves blocked contacts out before it calls this; a
  // severed peer gets its blocked entry from the overload below.
  out.blocked = false;
  if (contact.pausa_fino_ms) out.pausa_fino_ms = contact.pausa_fino_ms;
  out.accettata = !contact.richiesta;
  // A contact with no recorded time is sent with 0.
  out.deciso_at_ms = contact.stato_at_ms.value_or(0);
  // Set only when true; otherwise the field is left unset and not sent as false.
  if (schermate.mio) out.niente_schermate_mio = true;
  if (schermate.suo) out.niente_schermate_suo = true;
  return out;
}

// Fills in just the block, its time and the severing; pinning, muting and archiving keep their
// defaults.
Stato address_book_entry(const store::Reciso& severed) {
  Stato out;
  out.peer = severed.peer;
  out.blocked = true;
  out.deciso_at_ms = severed.deciso_at_ms;
  out.recisione = protocol::Recisione{severed.dal_ms, false, severed.distrutto == store::kRecisoDistrutto};
  return out;
}

// Returns how many contacts were offered, not how many entries were sent or arrived. With ten
// contacts, two of them blocked, and three severed peers, eleven entries are offered and the
// result is 8. A store error or a failed delivery ends the run with that error, and the remaining
// entries are not sent.
boost::asio::awaitable<Result<std::uint64_t>> address_book_to_new_devices(Engine& engine, protocol::IdentityAddress own,
                                                                          std::vector<Uuid> new_devices,
                                                                          std::map<Uuid, protocol::InitialMessage> initial) {
  if (new_devices.empty()) co_return 0;
  std::vector<protocol::Contact> contacts;
  {
    auto listed = store::list_contacts(*engine.store.lock());
    if (!listed) co_return std::unexpected(client_error_from_store(listed.error()));
    contacts = std::move(*listed);
  }
  // One run serves both loops below, so the initial messages and the devices given up are shared
  // between them.
  GiroDellaRubrica giro{engine, std::move(own), std::move(new_devices), std::move(initial)};
  std::uint64_t counted = 0;
  for (const auto& contact : contacts) {
    if (left_out_of_address_book(contact)) continue;
    // Read for each contact under a short lock of its own, as sends run between one contact and
    // the next.
    auto schermate = store::niente_schermate_get(*engine.store.lock(), contact.address);
    if (!schermate) co_return std::unexpected(client_error_from_store(schermate.error()));
    Stato entry = address_book_entry(contact, *schermate);
    QV_CO_TRY_VOID(co_await giro.offer(std::move(entry)));
    ++counted;
  }
  std::vector<store::Reciso> severed;
  {
    auto listed = store::recisi_list(*engine.store.lock());
    if (!listed) co_return std::unexpected(client_error_from_store(listed.error()));
    severed = std::move(*listed);
  }
  for (const auto& record : severed) {
    Stato entry = address_book_entry(record);
    QV_CO_TRY_VOID(co_await giro.offer(std::move(entry)));
  }
  co_return counted;
}

boost::asio::awaitable<void> own_devices_at_session_start(Engine& engine) {
  auto book = co_await address_book_for_new_own_devices(engine);
  // Logged and not returned: the pending states below do not depend on the address book.
  if (!book) {
    invio::annota(esecuzione::Livello::Avviso, "rubrica non mandata ai dispositivi nuovi",
                  {{"errore", error_text(book.error())}});
  }
  co_await pending_states_to_own_devices(engine);
}

}  // namespace qv::client
