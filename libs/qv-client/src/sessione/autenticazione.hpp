#pragma once
// The first step of every session: the re-entry checks, the websocket over the service
// names, the signed `authenticate` frame and the service's one answer.

#include <cstdint>
#include <expected>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/trasporto/giro/websocket.hpp"
#include "qv/trasporto/nativo/presa.hpp"

namespace qv::client {

struct Engine;

struct SessioneAutenticata {
  std::shared_ptr<trasporto::Presa> presa;
  std::uint64_t one_time_prekeys = 0;
  // Of the transports whose trust verified the socket.
  std::uint64_t generation = 0;
};

// A walk that found no name answering with a challenge.
ClientError client_error_from_websocket(const trasporto::ErroreDellaPresa& e);

// The connect step's first phase: finishes or cleans up a pending re-entry, emptying the store
// when a refused one left it to be emptied (an error ends the connect step), then the
// address-book round that follows a re-entry, which reports its own failures.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> before_connecting(Engine& engine);

// Once the service confirmed the device: prunes replaced prekeys and old skipped keys, then runs
// the prekey upkeep, forced (republish now) when the service holds too few one-time prekeys or a
// republication is owed.
[[nodiscard]] boost::asio::awaitable<std::expected<SessioneAutenticata, ClientError>> connect_and_authenticate(
    Engine& engine, const trasporto::ConnettoreDiPrese& connettore);

}  // namespace qv::client
