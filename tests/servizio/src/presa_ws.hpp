#pragma once
// One websocket of the test service: reads on one coroutine, writes the queued frames in order
// on another, both on the connection's strand. Its accepting, reading and writing each compile
// in a file of their own (websocket*.cpp): each instantiates its own part of Beast over TLS.

#include <deque>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "qv/servizio/sessione_ws.hpp"
#include "trasporto.hpp"

namespace qv::servizio {

class PresaWs : public std::enable_shared_from_this<PresaWs> {
 public:
  PresaWs(Flusso flusso, Stato& stato) : ws_(std::move(flusso)), stato_(stato) {}

  auto esecutore() { return ws_.get_executor(); }

  asio::awaitable<void> servi(RichiestaHttp richiesta);

 private:
  // False when the handshake failed: nothing was opened.
  asio::awaitable<bool> accetta(RichiestaHttp richiesta);
  asio::awaitable<void> leggi();

  void accoda(std::string frame);
  // Closes once the frames queued before it are written: it goes through the same queue.
  void chiudi(std::string motivo = {});
  // Like a close, once the frames queued before it are written; but with no close message.
  void rompi(RotturaWs modo);
  void rompi_adesso(RotturaWs modo);
  void avvia_scrittura();
  asio::awaitable<void> scrivi();

  beast::websocket::stream<Flusso> ws_;
  Stato& stato_;
  std::optional<SessioneWs> sessione_;
  std::deque<std::string> uscite_;
  bool scrive_ = false;
  bool chiudi_dopo_le_uscite_ = false;
  std::optional<RotturaWs> rottura_;
  std::string motivo_;
};

}  // namespace qv::servizio
