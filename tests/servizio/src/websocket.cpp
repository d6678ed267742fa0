#include <deque>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "qv/servizio/sessione_ws.hpp"
#include "trasporto.hpp"

namespace qv::servizio {
namespace {

constexpr std::size_t kFrameMassimo = 16u << 20;

// One websocket: reads on one coroutine, writes the queued frames in order on another; both
// on the connection's strand.
class Presa : public std::enable_shared_from_this<Presa> {
 public:
  Presa(Flusso flusso, Stato& stato) : ws_(std::move(flusso)), stato_(stato) {}

  auto esecutore() { return ws_.get_executor(); }

  asio::awaitable<void> servi(RichiestaHttp richiesta) {
    auto self = shared_from_this();
    auto tuple = asio::as_tuple(asio::use_awaitable);
    ws_.read_message_max(kFrameMassimo);
    if (auto [e] = co_await ws_.async_accept(richiesta, tuple); e) co_return;
    std::weak_ptr<Presa> debole = self;
    sessione_.emplace(stato_, [debole](std::string frame) {
      if (auto presa = debole.lock()) presa->accoda(std::move(frame));
    });
    accoda(sessione_->apri());
    if (sessione_->rifiutata()) {
      chiudi();
      co_return;
    }
    beast::flat_buffer memoria;
    while (true) {
      auto [e, n] = co_await ws_.async_read(memoria, tuple);
      if (e) break;
      const std::string testo = beast::buffers_to_string(memoria.data());
      memoria.consume(memoria.size());
      if (!ws_.got_text() || !sessione_->ricevi(testo)) {
        if (const auto rottura = sessione_->rottura()) {
          rompi(*rottura);
        } else {
          chiudi(sessione_->motivo_di_chiusura());
        }
        break;
      }
    }
    sessione_.reset();
  }

 private:
  void accoda(std::string frame) {
    asio::post(ws_.get_executor(), [self = shared_from_this(), frame = std::move(frame)]() mutable {
      self->uscite_.push_back(std::move(frame));
      self->avvia_scrittura();
    });
  }

  // Closes once the frames queued before it are written: it goes through the same queue.
  void chiudi(std::string motivo = {}) {
    asio::post(ws_.get_executor(), [self = shared_from_this(), motivo = std::move(motivo)]() mutable {
      self->motivo_ = std::move(motivo);
      self->chiudi_dopo_le_uscite_ = true;
      self->avvia_scrittura();
    });
  }

  // Like a close, once the frames queued before it are written; but with no close message.
  void rompi(RotturaWs modo) {
    asio::post(ws_.get_executor(), [self = shared_from_this(), modo] {
      self->rottura_ = modo;
      self->avvia_scrittura();
    });
  }

  void rompi_adesso(RotturaWs modo) {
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

  void avvia_scrittura() {
    if (scrive_) return;
    scrive_ = true;
    asio::co_spawn(ws_.get_executor(), scrivi(), asio::detached);
  }

  asio::awaitable<void> scrivi() {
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

  beast::websocket::stream<Flusso> ws_;
  Stato& stato_;
  std::optional<SessioneWs> sessione_;
  std::deque<std::string> uscite_;
  bool scrive_ = false;
  bool chiudi_dopo_le_uscite_ = false;
  std::optional<RotturaWs> rottura_;
  std::string motivo_;
};

}  // namespace

void servi_websocket(Flusso flusso, RichiestaHttp richiesta, Stato& stato) {
  auto presa = std::make_shared<Presa>(std::move(flusso), stato);
  const auto esecutore = presa->esecutore();
  asio::co_spawn(esecutore, presa->servi(std::move(richiesta)), asio::detached);
}

}  // namespace qv::servizio
