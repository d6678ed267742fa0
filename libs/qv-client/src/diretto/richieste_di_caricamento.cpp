/*
 * Asks the devices of an attachment's sender to upload it to the service. ask_sender_to_upload
 * first passes a per-attachment limit kept in the engine's direct state, then looks up the contact
 * and its devices in the store, and last spawns a task that sends one signal to each device. Each
 * lock is released before the next step, and the caller gets no result: every failure just ends
 * the attempt.
 */
#include <vector>

#include "qv/client/diretto/consegna_diretta.hpp"
#include "qv/client/diretto/file_diretti.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/richiesta_di_invio.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/random.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/store/contatti/contatti.hpp"

namespace qv::client {

namespace {

// Drops the requests 30 s old or more, then takes this one unless it is still recent or the
// table is full.
bool admit_request(Engine& engine, std::string_view allegato, std::uint64_t now_ms) {
  auto stato = engine.diretto.lock();
  auto& recenti = stato->richieste_di_caricamento;
  // A request dated after now counts as age 0 and stays, where a plain unsigned subtraction would
  // wrap and drop it.
  std::erase_if(recenti, [&](const auto& r) { return (now_ms > r.second ? now_ms - r.second : 0) >= kIntervalloRichiesteDiCaricamento; });
  if (recenti.contains(std::string(allegato)) || recenti.size() >= kMassimoRichiesteDiCaricamento) return false;
  recenti.emplace(std::string(allegato), now_ms);
  return true;
}

// The first contact of that name and its devices that serve direct files; none on any failure.
std::optional<std::pair<protocol::IdentityAddress, std::vector<Uuid>>> serving_devices_of(Engine& engine,
                                                                                          std::string_view username) {
  auto store = engine.store.lock();
  auto contacts = store::list_contacts(*store);
  if (!contacts) return std::nullopt;
  for (const auto& c : *contacts) {
    if (c.username != username) continue;
    auto stored = store::get_contact(*store, c.address);
    // The search ends at the first name match even when its row or devices are unusable; a later
    // contact with the same name is not tried.
    if (!stored || !*stored) return std::nullopt;
    auto ids = direct_file_ids_of_peer(*store, c.address);
    if (!ids || ids->empty()) return std::nullopt;
    return std::pair{c.address, std::move(*ids)};
  }
  return std::nullopt;
}

// The arguments are taken by value because the coroutine outlives the call that spawned it; the
// shared pointer keeps the engine alive until the last send.
boost::asio::awaitable<void> send_upload_requests(std::shared_ptr<Engine> engine, protocol::IdentityAddress peer,
                                                  std::vector<Uuid> devices, protocol::FileDiretto segnale) {
  for (const auto& device : devices) {
    SendRequest request{SendTarget{SendTarget::ByAddress{peer}}, protocol::MessageBody{segnale}};
    // Narrows a send addressed to the whole contact to this one device, so that each device in the
    // list gets its own copy.
    request.selector = {DeviceSelector::Quali::Solo, device};
    // A failed send is not counted and does not stop the ones to the other devices.
    if (co_await engine->porta_di_invio->send(*engine, std::move(request))) {
      ++engine->statistiche_dirette.lock()->richieste_di_caricamento;
    }
  }
}

}  // namespace

// Sixteen random bytes written as hex, so 32 characters; also used as the idempotency key of
// sealed posts.
std::string random_hex_id() {
  std::array<std::uint8_t, 16> bytes{};
  system_random().fill(bytes);
  return to_hex(bytes);
}

void ask_sender_to_upload(Engine& engine, std::string_view username, std::string_view allegato) {
  // The slot is taken before the devices are looked up, so a try that finds none still blocks this
  // attachment until its entry ages out.
  if (!admit_request(engine, allegato, engine.orologio->unix_ms())) return;
  auto devices = serving_devices_of(engine, username);
  if (!devices) return;
  const auto executor = *engine.runtime.lock();
  auto shared = engine.self.lock();
  if (!executor || !shared) return;
  // One signal with one random id is built here and copied to every device.
  protocol::FileDiretto segnale{random_hex_id(), protocol::FileDiretto::Passo::Carica, std::string(allegato), {}, {}};
  esecuzione::spawn_task(*executor, send_upload_requests(std::move(shared), std::move(devices->first),
                                                         std::move(devices->second), std::move(segnale)));
}

}  // namespace qv::client
