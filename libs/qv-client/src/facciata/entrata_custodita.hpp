#pragma once

#include "qv/client/client.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/sospensione.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "facciata/motore_del_client.hpp"

namespace qv::client {

// A guarded entry: the suspended-account guard before anything else, then the argument
// check, then the body on the client's runtime, blocking the caller until it ends.
template <class Check, class Body>
auto guarded_entry(Client& client, Check&& check, Body&& body)
    -> decltype(esecuzione::block_on(client.runtime(), body(std::move(*check())))) {
  if (auto guard = suspension_guard(engine_of(client)); !guard) return std::unexpected(guard.error());
  auto arguments = check();
  if (!arguments) return std::unexpected(arguments.error());
  return esecuzione::block_on(client.runtime(), body(std::move(*arguments)));
}

}  // namespace qv::client
