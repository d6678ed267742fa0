/*
 * Answers an upgrade request that was already read and returns whether the handshake succeeded.
 */
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "presa_ws.hpp"

namespace qv::servizio {
namespace {

// 16 * 1,048,576 = 16,777,216 bytes; reading a longer message fails.
constexpr std::size_t kFrameMassimo = 16u << 20;

}  // namespace

asio::awaitable<bool> PresaWs::accetta(RichiestaHttp richiesta) {
  ws_.read_message_max(kFrameMassimo);
  auto [e] = co_await ws_.async_accept(richiesta, asio::as_tuple(asio::use_awaitable));
  co_return !e;
}

}  // namespace qv::servizio
