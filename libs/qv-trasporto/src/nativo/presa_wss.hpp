/*
 * Declares a websocket over TLS whose stream is worked from a single strand. The constructor
 * prepares the TLS context and stream, apri must then succeed, and after that messages can be read
 * and written. The overriding calls switch to the strand themselves; interrompi and leggi_qui do
 * not, and expect to be called there.
 */
#pragma once
// The websocket over TLS: the stream that only the socket's own sources see. Opening it and
// carrying messages on it are compiled apart, each instantiating its own part of Beast.

#include <expected>
#include <memory>
#include <string>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "fiducia/esito_tls.hpp"
#include "qv/trasporto/fiducia/verificatore.hpp"
#include "qv/trasporto/nativo/indirizzo.hpp"
#include "qv/trasporto/nativo/presa.hpp"

namespace qv::trasporto::detail {

inline constexpr auto kTuplaWss = boost::asio::as_tuple(boost::asio::use_awaitable);

using FlussoWss = boost::beast::websocket::stream<boost::asio::ssl::stream<boost::asio::ip::tcp::socket>>;

class PresaWss final : public Presa {
 public:
  PresaWss(boost::asio::strand<boost::asio::any_io_executor> strand, std::shared_ptr<const Verificatore> verificatore);

  void interrompi();

  [[nodiscard]] boost::asio::awaitable<std::expected<void, TransportError>> apri(
      const Indirizzo& ind, RisolutoreDiNomi const& risolutore, std::shared_ptr<esecuzione::Orologio> orologio);

  [[nodiscard]] boost::asio::awaitable<MessaggioDellaPresa> leggi() override;
  [[nodiscard]] boost::asio::awaitable<std::expected<void, std::string>> scrivi(std::string testo) override;
  [[nodiscard]] boost::asio::awaitable<void> chiudi() override;

  // Public so that the connector can await the first message on the strand it already holds, under
  // its time limit.
  [[nodiscard]] boost::asio::awaitable<MessaggioDellaPresa> leggi_qui();

 private:
  [[nodiscard]] boost::asio::awaitable<std::expected<void, std::string>> scrivi_qui(std::string testo);
  [[nodiscard]] boost::asio::awaitable<void> chiudi_qui();

  boost::asio::strand<boost::asio::any_io_executor> strand_;
  boost::asio::ssl::context ssl_;
  // Shared ownership keeps the verifier alive while the socket whose context it was installed in
  // exists.
  std::shared_ptr<const Verificatore> verificatore_;
  // Held by pointer because it can be built only after the constructor body has configured ssl_.
  std::unique_ptr<FlussoWss> ws_;
  // Emptied after each delivered message, so a read starts without leftovers.
  boost::beast::flat_buffer memoria_;
  detail::EsitoTls esito_;
};

}  // namespace qv::trasporto::detail
