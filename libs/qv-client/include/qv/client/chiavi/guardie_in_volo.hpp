#pragma once
// Marks of work under way that other tasks wait for: the deliveries being opened per sending
// device, with the store marker each leaves while it runs, and the ratchet sessions in use.
//
// Lock order: each map has its own mutex, never held together with another or with the store
// mutex; the waiters are woken after every lock is released.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "qv/client/custodito.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/esecuzione/notifica.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

struct Engine;

struct GuardieInVolo {
  // (sender's address text, device) to the deliveries from it being opened now.
  Custodito<std::map<std::pair<std::string, Uuid>, std::uint32_t>> deliveries_in_progress;
  esecuzione::Notifica deliveries_changed;
  Custodito<std::set<std::pair<protocol::IdentityAddress, Uuid>>> sessions_in_use;
  esecuzione::Notifica session_released;
};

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

}  // namespace qv::client
