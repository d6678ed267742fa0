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
class PassiDellaSessione;

struct SessioneAutenticata {
  std::shared_ptr<trasporto::Presa> presa;
  std::uint64_t one_time_prekeys = 0;
  // Of the transports whose trust verified the socket.
  std::uint64_t generation = 0;
};

// A walk that found no name answering with a challenge.
ClientError client_error_from_websocket(const trasporto::ErroreDellaPresa& e);

[[nodiscard]] boost::asio::awaitable<std::expected<SessioneAutenticata, ClientError>> connect_and_authenticate(
    Engine& engine, PassiDellaSessione& passi, const trasporto::ConnettoreDiPrese& connettore);

}  // namespace qv::client
