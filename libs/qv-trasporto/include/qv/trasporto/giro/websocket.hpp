#pragma once
// The session's websocket: the walk over the candidate service names until one of them
// answers the opened socket with a challenge.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "qv/trasporto/api/net_client.hpp"
#include "qv/trasporto/nativo/presa.hpp"

namespace qv::trasporto {

struct WebsocketConnection {
  std::string nonce;
  std::unique_ptr<Presa> presa;
  // Of the transports whose trust verified the socket.
  std::uint64_t generation = 0;
};

struct ErroreDellaPresa {
  // `rete` with its text, or `autenticazione_non_riuscita`.
  bool autenticazione = false;
  std::string testo{};
};

// "https://" becomes "wss://" and "http://" "ws://", trailing "/" go, "/v1/ws" follows.
std::string websocket_address(std::string_view base);

[[nodiscard]] boost::asio::awaitable<std::expected<WebsocketConnection, ErroreDellaPresa>> connect_websocket(
    NetClient& net, const ConnettoreDiPrese& connettore);

}  // namespace qv::trasporto
