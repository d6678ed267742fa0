/*
 * Feeds incoming messages to the session one at a time, until a read fails, a message isn't text
 * or the session declines one.
 */
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "presa_ws.hpp"

namespace qv::servizio {

asio::awaitable<void> PresaWs::leggi() {
  auto tuple = asio::as_tuple(asio::use_awaitable);
  beast::flat_buffer memoria;
  while (true) {
    auto [e, n] = co_await ws_.async_read(memoria, tuple);
    if (e) break;
    const std::string testo = beast::buffers_to_string(memoria.data());
    // async_read appends to the buffer, so without this the next message would follow the old one.
    memoria.consume(memoria.size());
    // The delay holds back this message and those behind it, since the next read starts only
    // afterwards.
    if (const auto attesa = stato_.controlli().prendi_ritardo_ws()) {
      asio::steady_timer timer(co_await asio::this_coro::executor, *attesa);
      co_await timer.async_wait(tuple);
    }
    // got_text is tested first, so a binary message never reaches ricevi. A break requested by the
    // session takes precedence over an orderly close.
    if (!ws_.got_text() || !sessione_->ricevi(testo)) {
      if (const auto rottura = sessione_->rottura()) {
        rompi(*rottura);
      } else {
        chiudi(sessione_->motivo_di_chiusura());
      }
      break;
    }
  }
}

}  // namespace qv::servizio
