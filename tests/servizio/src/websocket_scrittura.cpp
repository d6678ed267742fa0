#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "presa_ws.hpp"

namespace qv::servizio {

void PresaWs::rompi_adesso(RotturaWs modo) {
  auto& tcp = beast::get_lowest_layer(ws_).socket();
  boost::system::error_code ignorato;
  if (modo == RotturaWs::Errore) {
    // No lingering: the close sends a reset.
    tcp.set_option(asio::socket_base::linger(true, 0), ignorato);
  } else {
    // The end goes out before anything unread could turn the close into a reset.
    tcp.shutdown(asio::ip::tcp::socket::shutdown_send, ignorato);
  }
  tcp.close(ignorato);
}

void PresaWs::avvia_scrittura() {
  if (scrive_) return;
  scrive_ = true;
  asio::co_spawn(ws_.get_executor(), scrivi(), asio::detached);
}

asio::awaitable<void> PresaWs::scrivi() {
  auto self = shared_from_this();
  auto tuple = asio::as_tuple(asio::use_awaitable);
  while (!uscite_.empty()) {
    const std::string frame = std::move(uscite_.front());
    uscite_.pop_front();
    ws_.text(true);
    if (auto [e, n] = co_await ws_.async_write(asio::buffer(frame), tuple); e) break;
  }
  if (rottura_) {
    rompi_adesso(*rottura_);
    co_return;
  }
  // After the close nothing more goes out: the writer stays marked busy.
  if (chiudi_dopo_le_uscite_) {
    co_await ws_.async_close(beast::websocket::close_reason(beast::websocket::close_code::policy_error, motivo_), tuple);
    co_return;
  }
  scrive_ = false;
}

}  // namespace qv::servizio
