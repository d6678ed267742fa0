// Opening the websocket over TLS: the name resolved, the connection, the TLS handshake under
// the verifier, and the websocket's own handshake.

#include <boost/asio/connect.hpp>
#include <fmt/format.h>

#include "nativo/invio_immediato.hpp"
#include "nativo/presa_wss.hpp"
#include "qv/trasporto/nativo/indirizzo.hpp"

namespace qv::trasporto::detail {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Outside the coroutines: g++ 12 destroys the temporaries of a conditional expression in a
// coroutine frame wrongly.
std::string tls_failure_text(const std::string& testo, const std::optional<Guasto>& rifiuto) {
  return rifiuto ? fmt::format("{} ({})", testo, rifiuto->testo) : testo;
}

std::string host_header(const Indirizzo& ind) {
  // A colon in the host means an IPv6 literal, which needs brackets, and the default port is left
  // out: "::1" with port 8443 gives "[::1]:8443".
  const std::string host = ind.host.find(':') != std::string::npos ? "[" + ind.host + "]" : ind.host;
  return ind.porta == 443 ? host : fmt::format("{}:{}", host, ind.porta);
}


}  // namespace

// Each step needs the one before it, and the first failure ends the call with a TransportError.
// The verifier works through esito_, a member of this object, so the object must stay in place
// while the TLS handshake runs.
asio::awaitable<std::expected<void, TransportError>> PresaWss::apri(const Indirizzo& ind,
                                                                    const RisolutoreDiNomi& risolutore,
                                                                    std::shared_ptr<esecuzione::Orologio> orologio) {
  auto indirizzi = co_await risolutore.risolvi(ind.host, ind.porta);
  if (!indirizzi) co_return std::unexpected(TransportError::failed(std::move(indirizzi).error()));
  if (indirizzi->empty()) co_return std::unexpected(TransportError::failed("nessun indirizzo"));
  std::vector<tcp::endpoint> endpoints;
  // All resolved addresses are passed on, and async_connect tries them in order until one accepts.
  for (const auto& a : *indirizzi) endpoints.emplace_back(a.ip, a.porta);
  auto& tls = ws_->next_layer();
  auto [ec_conn, endpoint] = co_await asio::async_connect(tls.next_layer(), endpoints, kTuplaWss);
  if (ec_conn) co_return std::unexpected(TransportError::failed(ec_conn.message()));
  invia_subito(tls.next_layer());
  // Must be set before the handshake, since the name travels in its first message; the extension
  // does not admit IP addresses.
  if (!is_ip_literal(ind.host)) SSL_set_tlsext_host_name(tls.native_handle(), ind.host.c_str());
  // Name and clock must be filled in before the handshake, because the verifier's callback reads
  // both during it.
  esito_.server_name = ind.host;
  esito_.orologio = std::move(orologio);
  detail::lega_esito(tls.native_handle(), &esito_);
  auto [ec_tls] = co_await tls.async_handshake(asio::ssl::stream_base::client, kTuplaWss);
  if (ec_tls) {
    Guasto io{Guasto::Kind::Io, "handshake TLS: " + ec_tls.message()};
    // The refusal is nested in the Io failure because that is where chain_has_undelegated_key
    // looks for it.
    if (esito_.rifiuto) io.interno = std::make_shared<Guasto>(*esito_.rifiuto);
    // Kept apart from other failures so that connect_websocket records a rejected identity for the
    // name and not a network problem.
    if (chain_has_undelegated_key(io)) co_return std::unexpected(TransportError::key_not_delegated());
    co_return std::unexpected(TransportError::failed(tls_failure_text(io.testo, esito_.rifiuto)));
  }
  const std::string intestazione = host_header(ind);
  const std::string destinazione = ind.target();
  // Runs inside the TLS stream, so neither host nor target is sent before the server's certificate
  // has been accepted.
  auto [ec_ws] = co_await ws_->async_handshake(intestazione, destinazione, kTuplaWss);
  if (ec_ws) co_return std::unexpected(TransportError::failed(ec_ws.message()));
  co_return std::expected<void, TransportError>{};
}

}  // namespace qv::trasporto::detail
