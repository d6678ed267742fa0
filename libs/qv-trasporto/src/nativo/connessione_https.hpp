#pragma once
// A pooled HTTPS connection and its opening, compiled apart from the exchange on it so that
// the TLS handshake and the HTTP reads instantiate their parts of Asio in two sources.

#include <expected>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "fiducia/esito_tls.hpp"
#include "qv/esecuzione/orologio.hpp"
#include "qv/trasporto/nativo/indirizzo.hpp"
#include "qv/trasporto/nativo/richiesta.hpp"
#include "qv/trasporto/nativo/risolutore.hpp"

namespace qv::trasporto::detail {

struct Connessione {
  Connessione(const boost::asio::any_io_executor& ex, boost::asio::ssl::context& ssl) : stream(ex, ssl) {}

  void interrompi() {
    boost::system::error_code ignorato;
    stream.next_layer().close(ignorato);
  }

  boost::asio::ssl::stream<boost::asio::ip::tcp::socket> stream;
  boost::beast::flat_buffer buffer;
  EsitoTls esito;
};

// Resolves the name, connects and completes the TLS handshake under the verifier.
[[nodiscard]] boost::asio::awaitable<std::expected<void, TransportError>> apri_connessione(
    Connessione& conn, const Indirizzo& ind, const RisolutoreDiNomi& risolutore,
    std::shared_ptr<esecuzione::Orologio> orologio);

}  // namespace qv::trasporto::detail
