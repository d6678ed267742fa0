/*
 * Follows up devices on the account's list that are not yet recorded as entered. check_link_states
 * runs only where the account key is held: it asks the service for each candidate's link state,
 * records those that entered and has switch_off revoke those that were switched off. Requests and
 * lists are signed with the key that account_signer picks, and cosign adds this device's own
 * signature when that key is held apart from its identity. A revocation is published first, then
 * stored locally and told to the user.
 */
#include "dispositivi/ingressi.hpp"

#include <algorithm>
#include <set>

#include "dispositivi/comune.hpp"
#include "qv/client/chiavi.hpp"
#include "dispositivi/chiave_account.hpp"
#include "dispositivi/guardia.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/comune.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/comune/service_transcripts.hpp"
#include "qv/protocol/fiducia/cofirma.hpp"
#include "qv/protocol/messaggi/riga_di_sistema.hpp"
#include "qv/protocol/servizio/custodi_e_collegamento.hpp"
#include "qv/store/account/dispositivi.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"
#include "qv/trasporto/api/dispositivi.hpp"
#include "errore/esiti.hpp"

namespace qv::client {

namespace {

using protocol::SignedDeviceList;
using Ids = std::vector<Uuid>;

// The key that signs in the account's name here, and whether it is held apart from this
// device's own identity key (then this device co-signs).
struct FirmaDellAccount {
  store::Identity identity;
  Uuid device;
  crypto::SigningSeed seed;
  bool separata = false;
};

std::expected<FirmaDellAccount, ClientError> account_signer(Engine& engine) {
  auto signer = load_device_signer(engine);
  if (!signer) return std::unexpected(signer.error());
  // A separately held account key takes precedence. Without one, the identity's own signing seed
  // signs for the account and separata stays false, so no co-signature is made.
  if (*signer) {
    auto& s = **signer;
    return FirmaDellAccount{std::move(s.identity), s.device, std::move(s.account.signing_seed), true};
  }
  auto identity = load_own_identity(engine);
  if (!identity) return std::unexpected(identity.error());
  auto device = store_entry(engine, [](store::Store& s) { return store::device_id_get(s); });
  if (!device) return from_store(device.error());
  // Copied out before the identity is moved on the next line.
  crypto::SigningSeed seed = identity->keys.signing_seed;
  return FirmaDellAccount{std::move(*identity), *device, std::move(seed), false};
}

std::optional<protocol::Cofirma> cosign(const FirmaDellAccount& signer, ByteView transcript) {
  if (!signer.separata) return std::nullopt;
  return protocol::cofirma_sign(signer.device, transcript, signer.identity.keys.signing_seed);
}

std::uint32_t active_count(const SignedDeviceList& list) {
  return static_cast<std::uint32_t>(std::ranges::count_if(list.devices, [](const auto& e) { return e.active(); }));
}

boost::asio::awaitable<std::expected<protocol::StatoCollegamento, ClientError>> ask_link_state(
    Engine& engine, const FirmaDellAccount& signer, const protocol::DeviceEntry& candidate) {
  protocol::StatoCollegamentoRequest request;
  request.address = signer.identity.address;
  request.casella = to_hex(candidate.identity.verifying);
  // The account's proof and the co-signature cover the same transcript, which binds the request to
  // this address and to the candidate's verifying key in hex.
  const Bytes transcript = protocol::collegamento_stato_transcript(request.address, request.casella);
  request.proof = crypto::ed25519_sign(signer.seed, transcript);
  request.cofirma = cosign(signer, transcript);
  auto answer = co_await dispositivi::post_record<protocol::StatoCollegamentoResponse>(
      *engine.net, "/v1/collegamento/stato", protocol::json::to_json(request), Ambito::Altro);
  if (!answer) co_return from_api(answer.error());
  co_return answer->stato;
}

// The user learns of it as of any change to a list of devices: a row in the conversation with
// our own address and the event.
void tell_devices_changed(Engine& engine, const protocol::IdentityAddress& own, std::uint32_t prima,
                          std::uint32_t adesso) {
  // Equal counts mean that no device came or went, so neither row nor event is produced.
  if (prima == adesso) return;
  {
    auto store = engine.store.lock();
    const protocol::RigaDiSistema riga{protocol::RigaDiSistema::DispositiviCambiati{prima, adesso}};
    const auto at = static_cast<std::int64_t>(engine.orologio->unix_ms());
    if (auto ok = store::insert_system_row(*store, own, riga, at, std::nullopt); !ok) {
      dispositivi::log_warning("riga dei dispositivi cambiati non scritta", client_error_from_store(ok.error()));
    }
  }
  // Pushed after the store lock is released, and also when the row could not be written, since
  // that failure is only logged.
  push_event(engine, eventi::DispositiviCambiati{protocol::address_to_text(own), prima, adesso});
}

boost::asio::awaitable<std::expected<void, ClientError>> switch_off(Engine& engine, const Uuid& device) {
  const std::uint64_t at_ms = dispositivi::local_ms(engine);
  QV_CO_TRY(auto signer, account_signer(engine));
  const Key32 account_key = load_account_key(*engine.store.lock(), signer.identity);
  // The revocation starts from the list served now, not from the one the caller checked, so that
  // changes published in between are kept.
  auto served = co_await trasporto::get_with_user_header(*engine.net, "/v1/devices", signer.identity.username, false);
  if (!served) co_return from_api(served.error());
  QV_CO_TRY(auto current, check_device_list(engine, signer.identity.address, account_key, *served));
  auto next = protocol::revoke_device(current, device, at_ms, signer.seed);
  if (!next) co_return std::unexpected(device_list_error(next.error()));
  const auto cofirma = cosign(signer, protocol::pubblica_elenco_transcript(*next));
  if (auto published = co_await trasporto::publish_device_list(*engine.net, *next, cofirma); !published) {
    co_return from_api(published.error());
  }
  // From here the revocation is already public. The cached list is out of date and is dropped, and
  // a failure to store the new one does not turn the result into an error.
  forget_device_list_cache(engine);
  (void)store_device_list(engine, signer.identity.address, signer.device, *next);
  // With three active devices and one revoked, this reports 3 and 2.
  tell_devices_changed(engine, signer.identity.address, active_count(current), active_count(*next));
  co_return std::expected<void, ClientError>();
}

}  // namespace

boost::asio::awaitable<std::expected<Ids, ClientError>> check_link_states(Engine& engine, SignedDeviceList list) {
  QV_CO_TRY(auto identity, load_own_identity(engine));
  QV_CO_TRY(auto holds, holds_account_key(engine, identity));
  // A device without the account key asks nothing and records nothing.
  if (!holds) co_return Ids{};

  Uuid own{};
  std::set<std::string> entered;
  {
    auto store = engine.store.lock();
    auto device = store::device_id_get(*store);
    if (!device) co_return from_store(device.error());
    own = *device;
    auto stored = store::dispositivi_entrati_get(*store);
    if (!stored) co_return from_store(stored.error());
    entered = std::move(*stored);
  }
  Ids active;
  // These pointers lead into list, which the coroutine holds by value and does not change, so they
  // stay valid across the awaits below.
  std::vector<const protocol::DeviceEntry*> candidates;
  for (const auto& e : list.devices) {
    if (!e.active()) continue;
    active.push_back(e.id);
    // This device and those already recorded as entered are skipped, so a device that has entered
    // is not asked about again.
    if (e.id != own && !entered.contains(e.id.text())) candidates.push_back(&e);
  }

  Ids entered_now;
  Ids switched_off;
  if (!candidates.empty()) {
    QV_CO_TRY(auto signer, account_signer(engine));
    for (const auto* candidate : candidates) {
      auto state = co_await ask_link_state(engine, signer, *candidate);
      // Not yet known to the service: asked again at the next check.
      if (!state && dispositivi::is_server_status(state.error(), 404)) continue;
      // Any other failure ends the check before the update below, so devices found entered in this
      // pass are not recorded and will be asked about again.
      if (!state) co_return std::unexpected(state.error());
      // Any state other than these two leaves the candidate in neither list, and it stays a
      // candidate for the next check.
      if (*state == protocol::StatoCollegamento::Entrato) entered_now.push_back(candidate->id);
      if (*state == protocol::StatoCollegamento::Spento) switched_off.push_back(candidate->id);
    }
  }
  {
    auto store = engine.store.lock();
    if (auto ok = store::dispositivi_entrati_update(*store, entered_now, active); !ok) co_return from_store(ok.error());
  }
  // Taken one at a time: each call fetches the list afresh, so the second revocation builds on the
  // list the first one published.
  for (const auto& id : switched_off) {
    if (auto revoked = co_await switch_off(engine, id); !revoked) {
      dispositivi::log_warning("voce spenta non tolta dall'elenco", revoked.error());
    }
  }
  // Includes devices whose revocation failed and was only logged, so an id in the result may still
  // be active on the published list.
  co_return switched_off;
}

}  // namespace qv::client
