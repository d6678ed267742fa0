/*
 * Finds out whether this device was revoked and, if so, erases its local data. check_still_listed
 * obtains the account's list through fetch_verified_list, which returns it once its signature
 * checks out; a revoked entry for this device leads to detach_device, which wipes the store and
 * leaves a mark with the revocation time. key_holder_may_leave reads the same list to decide
 * whether a holder of the account key may go. Store locks taken here are released before the
 * network is awaited.
 */
#include "dispositivi/distacco.hpp"

#include <algorithm>

#include "dispositivi/comune.hpp"
#include "dispositivi/distacco_interno.hpp"
#include "qv/client/chiavi.hpp"
#include "dispositivi/chiave_account.hpp"
#include "dispositivi/collegamento.hpp"
#include "dispositivi/stato_dell_area.hpp"
#include "qv/client/comune.hpp"
#include "qv/client/stato_della_sessione.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/store/account/rientro.hpp"
#include "qv/store/account/staccato.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/base/recupero.hpp"
#include "qv/trasporto/api/dispositivi.hpp"
#include "errore/esiti.hpp"

namespace qv::client {

namespace dispositivi {

void end_session(Engine& engine) { engine.session_generation.fetch_add(1); }

std::expected<void, ClientError> wipe_this_device(Engine& engine) {
  end_session(engine);
  // Nothing of the account may leave through the session or be checked against its list any more.
  std::shared_ptr<CasellaDellaSessione> sender;
  // The lock lasts for this statement only, so if this was the last reference, the old sender is
  // destroyed on the next line with the lock already released.
  std::swap(sender, *engine.linea.sender.lock());
  sender.reset();
  forget_device_list_cache(engine);
  {
    auto store = engine.store.lock();
    if (auto wiped = store::store_wipe_all(*store); !wiped) return from_store(wiped.error());
  }
  return reset_media_folder(engine.media);
}

boost::asio::awaitable<std::expected<std::optional<protocol::SignedDeviceList>, ClientError>> fetch_verified_list(
    Engine& engine, const store::Identity& identity, bool skip_sign_guard) {
  const Key32 stored_key = load_account_key(*engine.store.lock(), identity);
  auto list = co_await trasporto::get_with_user_header(*engine.net, "/v1/devices", identity.username, skip_sign_guard);
  if (!list) co_return from_api(list.error());
  if (!(list->address == identity.address)) co_return std::optional<protocol::SignedDeviceList>();
  if (protocol::verify_device_list(*list, stored_key)) co_return std::optional(std::move(*list));
  // The stored key may predate a rotation, so the registry is asked once that key has failed to
  // verify the list.
  QV_CO_TRY(auto logged, co_await stato_di(engine.dispositivi).elenchi->account_key_from_registry(engine, identity));
  if (logged && protocol::verify_device_list(*list, *logged)) co_return std::optional(std::move(*list));
  co_return std::optional<protocol::SignedDeviceList>();
}

boost::asio::awaitable<std::expected<void, ClientError>> key_holder_may_leave(Engine& engine) {
  auto identity = load_own_identity(engine);
  if (!identity) co_return std::expected<void, ClientError>();
  auto holds = holds_account_key(engine, *identity);
  // A private account key that does not read may still be the only copy.
  if (holds && !*holds) co_return std::expected<void, ClientError>();
  auto device = store_entry(engine, [](store::Store& s) { return store::device_id_get(s); });
  if (!device) co_return from_store(device.error());
  auto list = co_await fetch_verified_list(engine, *identity, false);
  const auto refuse = std::unexpected(errore<Codice::dispositivo_con_la_chiave>());
  // With a 404 there is no list to show another holder, so leaving is refused; other failures go
  // to the caller unchanged.
  if (!list) co_return is_server_status(list.error(), 404) ? refuse : std::unexpected(list.error());
  if (!*list) co_return refuse;
  // Read after the fetch, because the registry lookup may have stored a rotated key.
  const Key32 account_key = load_account_key(*engine.store.lock(), *identity);
  // One holder other than this device is enough: holders {this, B} let it leave, while {this}
  // alone or an empty set ends in the refusal.
  for (const auto& holder : protocol::holder_devices(**list, account_key)) {
    if (holder.get().id != *device) co_return std::expected<void, ClientError>();
  }
  co_return refuse;
}

}  // namespace dispositivi

std::expected<void, ClientError> detach_device(Engine& engine, std::uint64_t revoked_at_ms) {
  clear_link_preparations(engine);
  dispositivi::end_session(engine);
  // Held from the wipe to the mark, so no other user of the store lock runs between the two.
  auto store = engine.store.lock();
  if (auto wiped = store::store_wipe_all(*store); !wiped) return from_store(wiped.error());
  if (auto media = reset_media_folder(engine.media); !media) {
    dispositivi::log_warning("dispositivo staccato: i media si finiscono di togliere alla prossima apertura", media.error());
  }
  ByteWriter when;
  when.u64_be(revoked_at_ms);
  // Written after the wipe, which would otherwise erase it; a failed media reset above does not
  // prevent it.
  if (auto written = store::meta_put(*store, store::kMetaStaccato, when.view()); !written) {
    return from_store(written.error());
  }
  return {};
}

boost::asio::awaitable<bool> check_still_listed(Engine& engine) {
  auto failed = [](const ClientError& e) {
    dispositivi::log_warning("revoca non verificata", e);
    return false;
  };
  {
    auto store = engine.store.lock();
    auto pending = store::meta_get(*store, store::kRientroInSospeso);
    // A re-entry record that is present or cannot be read stops the check here, before anything
    // could be wiped.
    if (!pending || pending->has_value()) co_return false;
  }
  auto identity = load_own_identity(engine);
  if (!identity) co_return failed(identity.error());
  auto device = store_entry(engine, [](store::Store& s) { return store::device_id_get(s); });
  if (!device) co_return failed(client_error_from_store(device.error()));
  auto list = co_await dispositivi::fetch_verified_list(engine, *identity, true);
  if (!list) co_return failed(list.error());
  if (!*list) co_return false;
  const auto& devices = (*list)->devices;
  auto entry = std::find_if(devices.begin(), devices.end(), [&](const protocol::DeviceEntry& e) { return e.id == *device; });
  // Absence from the list does not count as revocation: only an entry that is present and inactive
  // goes on to the wipe. The next line relies on such an entry carrying its revocation time.
  if (entry == devices.end() || entry->active()) co_return false;
  const std::uint64_t when = *entry->revoked_at_ms;
  if (auto detached = detach_device(engine, when); !detached) {
    dispositivi::log_warning("dispositivo revocato, ma la cancellazione non e riuscita", detached.error());
    co_return false;
  }
  push_event(engine, eventi::Staccato{when});
  co_return true;
}

}  // namespace qv::client
