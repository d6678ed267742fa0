#pragma once
// Signing a door request, and the doors still owed to the service: what the group layer and the
// session's upkeep need of our doors, below the facade that switches them.

#include <expected>

#include <boost/asio/awaitable.hpp>

#include "qv/client/contatti/primo_contatto.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/trasporto/api/primo_contatto.hpp"

namespace qv::client {

// Our identity and this device, signing a door request at this device's own time.
[[nodiscard]] std::expected<trasporto::FirmatarioPrimoContatto, ClientError> door_signer(Engine& engine);

// A load, a change and a save of the first-contact state under one hold of the store mutex.
template <class Change>
std::expected<void, ClientError> change_primo_contatto(Engine& engine, Change&& change) {
  auto store = engine.store.lock();
  auto stato = load_primo_contatto(*store);
  if (!stato) return std::unexpected(stato.error());
  change(*stato);
  return save_primo_contatto(*store, *stato);
}

// The doors still owed to the service ("porte_da_ritirare") withdrawn in one request, their
// waiting requests kept; what fails stays owed for the next round. Never fails: it logs.
[[nodiscard]] boost::asio::awaitable<void> withdraw_owed_doors(Engine& engine);

// One round of the first-contact upkeep as the session runs it: the round, then, when it read
// the state, the doors it finds still owed.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> primo_contatto_session_round(Engine& engine);

}  // namespace qv::client
