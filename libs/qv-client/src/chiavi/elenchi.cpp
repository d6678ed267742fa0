/*
 * Checks, keeps and compares signed device lists, mostly those of our own account. A served list
 * passes check_device_list, which refuses a wrong signature or address and prefers a newer stored
 * copy; store_device_list then compares it with the list kept before, announces the devices that
 * appeared and writes it. load_account_key supplies the key these checks use. The store lock is
 * taken in short scopes, because several of these functions take it themselves and call one
 * another.
 */
#include "chiavi/elenchi.hpp"

#include <algorithm>

#include "chiavi/registro_chiavi.hpp"
#include "chiavi/stato_dell_area.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/crypto/signature.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/store/account/account.hpp"
#include "qv/store/account/elenchi_dispositivi.hpp"
#include "qv/store/account/identita.hpp"

namespace qv::client {
namespace {

// Inactive entries count too, so a device that was removed and comes back is not taken for an
// unknown one.
bool nomina(const protocol::SignedDeviceList& list, const Uuid& id) {
  return std::ranges::any_of(list.devices, [&](const protocol::DeviceEntry& e) { return e.id == id; });
}

bool attivo_in(const protocol::SignedDeviceList& list, const Uuid& id) {
  return std::ranges::any_of(list.devices, [&](const protocol::DeviceEntry& e) { return e.id == id && e.active(); });
}

// A holder of the account key that the previous list did not know, while one of the previous
// holders has left: the account re-entered on that device.
const protocol::DeviceEntry* device_of_reentry(const protocol::SignedDeviceList& previous,
                                               const protocol::SignedDeviceList& list, const Key32& account_key,
                                               const Uuid& own_device) {
  // Example: the old list has holder A; the new one has A inactive and an unknown holder B, so B
  // is the re-entry. If A is still active the result is null, and B is an ordinary new device.
  const auto holders_before = protocol::holder_devices(previous, account_key);
  const bool uno_se_ne_e_andato = std::ranges::any_of(
      holders_before, [&](const protocol::DeviceRef& h) { return !attivo_in(list, h.get().id); });
  if (holders_before.empty() || !uno_se_ne_e_andato) return nullptr;
  for (const auto& holder : protocol::holder_devices(list, account_key)) {
    const auto& e = holder.get();
    // Our own device is left out: a re-entry made here is not news to this user. The pointer
    // returned looks into `list` and is valid only as long as that list.
    if (e.id != own_device && !nomina(previous, e.id)) return &e;
  }
  return nullptr;
}

void announce_changes(Engine& engine, const protocol::SignedDeviceList& previous, const protocol::SignedDeviceList& list,
                      const Uuid& own_device) {
  const protocol::DeviceEntry* rientro = nullptr;
  auto identity = [&] {
    auto store = engine.store.lock();
    return store::identity_load(*store);
  }();
  if (identity) {
    // load_account_key takes the store lock itself, so the lock used for the identity has to be
    // released by the lambda before this call.
    const Key32 account_key = load_account_key(engine, identity->keys.verifying);
    rientro = device_of_reentry(previous, list, account_key, own_device);
    if (rientro) {
      // A null address empties the whole set of refused access keys, so refusals recorded before
      // the re-entry no longer count.
      mark_access_key_refused(engine, nullptr);
      push_event(engine, eventi::AccountRientrato{rientro->id.text(), rientro->name, rientro->added_at_ms});
    }
  }
  for (const auto& entry : protocol::active_devices(list)) {
    const auto& e = entry.get();
    // The re-entered device is also active and unknown to the old list; without the last test it
    // would be announced twice, as a re-entry and as a new device.
    if (e.id == own_device || nomina(previous, e.id) || (rientro && rientro->id == e.id)) continue;
    push_event(engine, eventi::DispositivoNuovo{e.id.text(), e.name, e.added_at_ms});
  }
}

}  // namespace

// Two kinds of nothing: a store failure is the error, while a missing row or a text that does not
// parse is an empty optional. Callers therefore treat a damaged copy as no copy.
store::Result<std::optional<protocol::SignedDeviceList>> stored_device_list(store::Store& store,
                                                                            const protocol::IdentityAddress& address) {
  QV_TRY(auto testo, store::get_device_list(store, address));
  return device_list_from_text(testo);
}

std::optional<protocol::SignedDeviceList> device_list_from_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto list = protocol::json::from_json<protocol::SignedDeviceList>(*text);
  if (!list) return std::nullopt;
  return std::move(*list);
}

// The signature is checked again only when the account key has changed since the copy was
// verified; under the same key the earlier check still holds.
std::expected<protocol::SignedDeviceList, ClientError> own_copy_checked(Engine& engine, const CopiaDelNostroElenco& copy,
                                                                        const Key32& identity_key) {
  const Key32 key = load_account_key(engine, identity_key);
  if (key != copy.verified_with) {
    if (auto ok = protocol::verify_device_list(*copy.list, key); !ok) return std::unexpected(device_list_error(ok.error()));
  }
  return *copy.list;
}

// The signature comes first, so address and epoch are compared only on a list the account key has
// signed.
std::expected<protocol::SignedDeviceList, ClientError> check_device_list(Engine& engine,
                                                                        const protocol::IdentityAddress& expected,
                                                                        const Key32& account_key,
                                                                        const protocol::SignedDeviceList& served) {
  if (auto ok = protocol::verify_device_list(served, account_key); !ok) {
    return std::unexpected(device_list_error(ok.error()));
  }
  if (served.address != expected) {
    return std::unexpected(errore<Codice::elenco_dispositivi>("l'elenco del server e di un altro account"));
  }
  auto stored = [&]() -> std::optional<protocol::SignedDeviceList> {
    auto store = engine.store.lock();
    auto copia = stored_device_list(*store, expected);
    // A store that cannot be read counts as having no copy: the served list is then accepted on
    // its signature and address alone.
    return copia ? std::move(*copia) : std::nullopt;
  }();
  // The stored copy wins only if it verifies under the present key, so one signed by a key since
  // replaced cannot hold back a newer list. With epoch 7 stored, a served 5 gives back the stored
  // list, while a served 7 or 8 is returned itself.
  if (stored && stored->address == expected && protocol::verify_device_list(*stored, account_key) &&
      served.epoch < stored->epoch) {
    chiavi::annota(esecuzione::Livello::Avviso,
                   "il server ha servito un nostro elenco dei dispositivi piu' vecchio di quello gia' visto: si usa "
                   "quello conservato",
                   {{"servita", std::to_string(served.epoch)}, {"conservata", std::to_string(stored->epoch)}});
    return std::move(*stored);
  }
  return served;
}

std::expected<void, ClientError> store_device_list(Engine& engine, const protocol::IdentityAddress& own_address,
                                                   const Uuid& own_device, const protocol::SignedDeviceList& list) {
  auto previous = [&] {
    auto store = engine.store.lock();
    return stored_device_list(*store, own_address);
  }();
  if (!previous) return std::unexpected(client_error_from_store(previous.error()));
  // An older list is dropped silently and counts as success; one with the same epoch goes on to be
  // compared and written.
  if (*previous && (*previous)->epoch > list.epoch) return {};
  // With no earlier list there is nothing to compare, so the first one stored announces no
  // devices. The lock is free here because announce_changes takes it.
  if (*previous) announce_changes(engine, **previous, list, own_device);
  const std::string testo = protocol::json::to_json(list);
  auto store = engine.store.lock();
  if (auto ok = store::put_device_list(*store, own_address, as_bytes(testo)); !ok) {
    return std::unexpected(client_error_from_store(ok.error()));
  }
  return {};
}

// Only the list is cleared; the time and key beside it stay, and mean nothing while the list is
// empty.
void forget_device_list_cache(Engine& engine) { stato_di(engine.chiavi).own_list_cache.lock()->list.reset(); }

void mark_access_key_refused(Engine& engine, const protocol::IdentityAddress* address) {
  auto set = stato_di(engine.chiavi).refused_access_keys.lock();
  if (address) {
    set->insert(protocol::address_to_text(*address));
  } else {
    set->clear();
  }
}

// Falls back to the identity key when no account key is stored, and also when the store read
// fails. It locks the store, so it must be called with that lock released.
Key32 load_account_key(Engine& engine, const Key32& identity_key) {
  auto store = engine.store.lock();
  auto stored = store::chiave_account_get(*store);
  if (stored && *stored) return **stored;
  return identity_key;
}

}  // namespace qv::client
