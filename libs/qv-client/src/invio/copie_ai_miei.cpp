/*
 * Takes one body to the other active devices of our own account. The device list is fetched, or
 * replaced by a checked kept copy, then cut down to targets; devices without a session have one
 * opened, and each target gets an envelope of its own. DestinazioniProprie carries that state from
 * own_targets_from_list to deliver_to_own_targets, with our identity inside it, so the two must
 * run in this order. send_to_own_devices runs the whole chain, and an error in a step ends it.
 */
#include "invio/copie_ai_miei.hpp"

#include <chrono>

#include "annotatore.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/diretto/consegna_diretta.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "invio/per_dispositivo.hpp"
#include "invio/righe.hpp"
#include "invio/uscite.hpp"
#include "qv/client/messaggi/corpi.hpp"
#include "qv/client/messaggi/righe.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/esecuzione/tempo.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/store/account/identita.hpp"
#include "errore/esiti.hpp"

namespace qv::client {

namespace {

// A network error, or a status from 502 to 504, means the service gave no answer of its own. A 503
// falls back to the kept copy, while a 401 or a 500 goes to the caller, so an old list never hides
// a real refusal.
bool falls_back_to_memory(const ClientError& e) {
  if (e.codice() == Codice::rete) return true;
  const auto status = http_status(e);
  return status >= 502 && status <= 504;
}

}  // namespace

boost::asio::awaitable<Result<protocol::SignedDeviceList>> device_list_or_cached(Engine& engine,
                                                                                 const store::Identity& own,
                                                                                 std::string username) {
  auto fetched = co_await refresh_device_list(engine, std::move(username), own);
  if (fetched || !falls_back_to_memory(fetched.error())) co_return fetched;
  // The fetch comes first, so the kept copy is consulted only after a failure that allows it.
  CopiaDelNostroElenco kept = engine.chiavi.own_list_copy();
  // With no copy in memory, the one direct delivery stored, checked like any copy never verified.
  if (!kept.list) kept = CopiaDelNostroElenco{own_device_list_stored(engine), {}, {}};
  // With no copy anywhere the caller gets the error of the fetch, which tells why there is no
  // list.
  if (!kept.list) co_return fetched;
  // The kept list must pass own_copy_checked against our verifying key before it can choose any
  // target.
  co_return own_copy_checked(engine, kept, own.keys.verifying);
}

Result<NoiStessi> load_ourselves(Engine& engine) {
  auto own = own_identity(engine);
  if (!own) return std::unexpected(own.error());
  // The store lock lasts for this statement only.
  auto device = store::device_id_get(*engine.store.lock());
  if (!device) return std::unexpected(client_error_from_store(device.error()));
  auto username = protocol::normalize_username((*own)->username);
  if (!username) return std::unexpected(client_error_from_protocol(username.error()));
  return NoiStessi{std::move(*own), *device, std::move(*username)};
}

// With this device A, and B and C active but only B in session, targets is {B, C}, new_devices is
// {C} and initial holds what resolving the keys gave. A `target` that is this device, or is not
// active, gives empty targets and no error.
boost::asio::awaitable<Result<DestinazioniProprie>> own_targets_from_list(Engine& engine, NoiStessi noi,
                                                                          const protocol::SignedDeviceList& list,
                                                                          std::optional<Uuid> target) {
  DestinazioniProprie out{std::move(noi), {}, {}, {}};
  for (const auto& entry : protocol::active_devices(list)) {
    const Uuid& id = entry.get().id;
    if (id == out.noi.this_device || (target && id != *target)) continue;
    out.targets.push_back(id);
  }
  // Nobody to serve: the session lookup and the key request are both spared.
  if (out.targets.empty()) co_return out;
  QV_CO_TRY(auto missing, devices_without_session(engine, out.noi.own->address, out.targets));
  out.new_devices = std::move(missing);
  if (out.new_devices.empty()) co_return out;
  PeerRef ourselves = PeerRef::username(out.noi.username);
  QV_CO_TRY(auto resolved, co_await resolve_peer_keys(engine, std::move(ourselves),
                           protocol::identity_public_keys(out.noi.own->keys), out.noi.own->address, *out.noi.own,
                           out.noi.this_device, false));
  out.initial = std::move(resolved.initial_messages);
  co_return out;
}

boost::asio::awaitable<Result<DestinazioniProprie>> own_copy_targets(Engine& engine, std::optional<Uuid> target) {
  QV_CO_TRY(auto noi, load_ourselves(engine));
  // `noi` is lent by reference until this await ends, so it may be moved only in the next step.
  QV_CO_TRY(auto list, co_await device_list_or_cached(engine, *noi.own, noi.username));
  co_return co_await own_targets_from_list(engine, std::move(noi), list, target);
}

boost::asio::awaitable<Result<std::optional<protocol::Envelope>>> envelope_for_device(
    Engine& engine, protocol::IdentityAddress recipient, const protocol::MessageBody& body, Uuid device,
    std::string fan_out_id) {
  auto& orologio = *engine.orologio;
  // Only a missing sending chain is worth waiting for; a sealed envelope, a device without a
  // session or another error goes back at once.
  auto sealed = co_await retry_within_ten_seconds(engine, recipient, device, body, fan_out_id);
  if (sealed || !is_no_sending_chain(sealed.error())) co_return sealed;
  const esecuzione::Istante deadline = orologio.adesso() + kAttesaDellAdozione;
  if (!co_await wait_session_replacement(engine, recipient, device, deadline)) {
    chiavi::annota(esecuzione::Livello::Avviso, "una sessione appena accettata non si e' aperta in tempo",
                   {{"dispositivo", device.text()}});
  }
  // Tried again even when the wait ran out, under the same fan-out id; whatever comes of this
  // attempt is final.
  co_return co_await retry_within_ten_seconds(engine, recipient, device, body, fan_out_id);
}

boost::asio::awaitable<Result<std::vector<Uuid>>> deliver_to_own_targets(Engine& engine,
                                                                         DestinazioniProprie destinazioni,
                                                                         const protocol::MessageBody& body) {
  // Points into `destinazioni`, which the coroutine owns, so it stays valid across the awaits
  // below.
  const auto& own = destinazioni.noi.own->address;
  QV_CO_TRY_VOID(prepare_initial_messages(engine, own, destinazioni.targets, destinazioni.initial,
                 engine.orologio->unix_ms()));
  const std::string fan_out_id = fresh_uuid_text();
  std::vector<Uuid> reached;
  for (const auto& device : destinazioni.targets) {
    QV_CO_TRY(auto sealed, co_await envelope_for_device(engine, own, body, device, fan_out_id));
    // A device without a session is passed over and does not appear among those reached.
    if (!sealed) continue;
    std::optional<protocol::InitialMessage> initial;
    // The opening message leaves the map with the envelope it travels with, so it is handed over
    // once.
    if (auto it = destinazioni.initial.find(device); it != destinazioni.initial.end()) {
      initial = std::move(it->second);
      destinazioni.initial.erase(it);
    }
    // An error here ends the loop: with targets B, C and D and a failure at C, B has been served,
    // D is not tried, and the caller gets the error instead of a list.
    QV_CO_TRY_VOID(co_await deliver_to_own_device(engine, own, device, std::move(initial), std::move(*sealed),
                   wakes_recipient(body)));
    reached.push_back(device);
  }
  co_return reached;
}

// An empty list is a success that reached nobody, so callers must look at it apart from the error.
boost::asio::awaitable<Result<std::vector<Uuid>>> send_to_own_devices(Engine& engine, protocol::MessageBody body,
                                                                      std::optional<Uuid> target) {
  QV_CO_TRY(auto destinazioni, co_await own_copy_targets(engine, target));
  if (destinazioni.targets.empty()) co_return std::vector<Uuid>{};
  co_return co_await deliver_to_own_targets(engine, std::move(destinazioni), body);
}

}  // namespace qv::client
