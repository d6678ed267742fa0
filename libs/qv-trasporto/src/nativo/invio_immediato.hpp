#pragma once
// A TLS record or websocket frame often leaves in two writes, the second short: with Nagle's
// rule it waits for the peer's delayed acknowledgement of the first, some 40 ms per exchange.

#include <boost/asio/ip/tcp.hpp>

namespace qv::trasporto::detail {

inline void invia_subito(boost::asio::ip::tcp::socket& socket) {
  // Only a latency: a socket that refuses the option still carries the same bytes.
  boost::system::error_code ignorato;
  socket.set_option(boost::asio::ip::tcp::no_delay(true), ignorato);
}

}  // namespace qv::trasporto::detail
