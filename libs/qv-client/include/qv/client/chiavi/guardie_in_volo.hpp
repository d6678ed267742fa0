#pragma once
// Marks of work under way that other tasks wait for: the deliveries being opened per sending
// device, with the store marker each leaves while it runs, and the ratchet sessions in use.
//
// Lock order: each map has its own mutex, never held together with another or with the store
// mutex; the waiters are woken after every lock is released.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/custodito.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/esecuzione/notifica.hpp"
#include "qv/esecuzione/orologio.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

struct Engine;

struct GuardieInVolo {
  // (sender's address text, device) to the deliveries from it being opened now.
  Custodito<std::map<std::pair<std::string, Uuid>, std::uint32_t>> deliveries_in_progress;
  esecuzione::Notifica deliveries_changed;
  // A session being replaced, to the sends waiting for it: each waiter is registered under the
  // same lock as its check and has a signal of its own, so that no release between the two is lost.
  Custodito<std::map<std::pair<protocol::IdentityAddress, Uuid>, std::vector<std::shared_ptr<esecuzione::Notifica>>>>
      sessions_in_use;
  // Called, when set, after a waiter registered and before it waits: the gap a test releases in.
  std::function<void()> before_session_wait;
};

// How long a send waits for a session being replaced before it seals with the stored one.
inline constexpr std::chrono::seconds kAttesaDellAdozione{25};

struct GuardiaDellaConsegna {
  std::string address;
  Uuid device;
  // Of the marker this delivery wrote: 32 lower-case hex digits.
  std::string token;
};

struct GuardiaDellaSessione {
  protocol::IdentityAddress address;
  Uuid device;
};

// "busta-a-meta:" and the device id.
std::string delivery_marker_key(const Uuid& device);
// Never fails: a marker written by another delivery, a damaged one or a store failure stays.
void release_delivery_guard(Engine& engine, const GuardiaDellaConsegna& guard);
void release_session_guard(Engine& engine, const GuardiaDellaSessione& guard);
// Waits while the session with (address, device) is being replaced, until the deadline at most;
// false when the deadline came first.
[[nodiscard]] boost::asio::awaitable<bool> wait_for_session_release(Engine& engine, protocol::IdentityAddress address,
                                                                    Uuid device, esecuzione::Istante deadline);

}  // namespace qv::client
