#include <algorithm>

#include "qv/client/chiavi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/satura.hpp"
#include "ricezione/mittente.hpp"
#include "ricezione/stato_dell_area.hpp"

namespace qv::client {

namespace {

std::optional<protocol::SignedDeviceList> stored_list_of(Engine& engine, const protocol::IdentityAddress& address) {
  auto store = engine.store.lock();
  auto list = stored_device_list(*store, address);
  return list ? std::move(*list) : std::nullopt;
}

bool verified_for(const protocol::SignedDeviceList& list, const protocol::IdentityAddress& address, const Key32& key) {
  return protocol::verify_device_list(list, key).has_value() && list.address == address;
}

// Whether this check should ask for the sender's list now; the time is set before the request.
bool refresh_due(Engine& engine, const protocol::IdentityAddress& sender) {
  const std::uint64_t now = engine.orologio->unix_ms();
  const std::uint64_t interval = stato_di(engine.ricezione).device_list_refresh_interval_ms;
  auto times = stato_di(engine.ricezione).device_list_refresh_times.lock();
  const std::string key = protocol::address_to_text(sender);
  if (auto it = times->find(key); it != times->end()) {
    if (const auto passed = age_since(now, it->second); passed && *passed < interval) return false;
  }
  (*times)[key] = now;
  return true;
}

}  // namespace

bool lists_device_with(const protocol::SignedDeviceList& list, const Uuid& device, const protocol::IdentityPublic& identity) {
  return std::ranges::any_of(list.devices,
                             [&](const auto& d) { return d.id == device && d.active() && d.identity == identity; });
}

int check_served_device_list(const protocol::SignedDeviceList& list, const protocol::IdentityAddress& address,
                             const protocol::IdentityPublic& identity) {
  if (!(list.address == address)) return 1;
  const bool live = std::ranges::any_of(list.devices, [&](const auto& d) { return d.active() && d.identity == identity; });
  return live ? 0 : 2;
}

bool device_revoked_in(const protocol::SignedDeviceList& list, const Uuid& device) {
  bool named = false;
  for (const auto& d : list.devices) {
    if (!(d.id == device)) continue;
    if (d.active()) return false;
    named = true;
  }
  return named;
}

void forget_device_list_check(Engine& engine, const protocol::IdentityAddress* address) {
  auto times = stato_di(engine.ricezione).device_list_refresh_times.lock();
  if (address) {
    times->erase(protocol::address_to_text(*address));
  } else {
    times->clear();
  }
}

boost::asio::awaitable<bool> sender_device_revoked(Engine& engine, protocol::IdentityAddress sender, Uuid device,
                                                  std::optional<protocol::Contact> contact, bool checked_unchanged) {
  if (!contact || !(contact->address == sender)) co_return false;
  // The request checks and stores the served list; its answer is not needed here, the stored
  // list is read after it. Without a request, the last delivery's answer stands while the store
  // is as that delivery left it: reading and verifying the list again was much of each delivery
  // in a burst.
  if (refresh_due(engine, sender)) {
    (void)co_await peer_device_list(engine, *contact, std::nullopt);
  } else if (checked_unchanged) {
    co_return false;
  }
  const auto list = stored_list_of(engine, sender);
  co_return list && verified_for(*list, sender, contact->identity.verifying) && device_revoked_in(*list, device);
}

}  // namespace qv::client
