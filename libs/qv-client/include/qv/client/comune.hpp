#pragma once
// What every area asks of the core beside the engine's members: a store step under the store
// mutex, and this device's own identity.

#include <expected>

#include "qv/client/engine.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/store/account/identita.hpp"

namespace qv::client {

// A store-only entry: the store mutex is held for the whole body.
template <class F>
auto store_entry(Engine& engine, F&& body) {
  auto store = engine.store.lock();
  return body(*store);
}

[[nodiscard]] std::expected<store::Identity, ClientError> load_own_identity(Engine& engine);

// A session with the service is established.
bool has_session_sender(Engine& engine);

}  // namespace qv::client
