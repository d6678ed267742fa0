// Opening a pooled HTTPS connection: the name resolved, the connection, and the TLS
// handshake under the verifier.

#include "nativo/connessione_https.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "nativo/invio_immediato.hpp"
#include "qv/trasporto/nativo/indirizzo.hpp"

namespace qv::trasporto::detail {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
// Awaited operations hand back their error code as the first tuple element instead of throwing, so
// each failure below becomes a returned TransportError.
constexpr auto kTupla = asio::as_tuple(asio::use_awaitable);


}  // namespace

asio::awaitable<std::expected<void, TransportError>> apri_connessione(Connessione& conn, const Indirizzo& ind,
                                                                  const RisolutoreDiNomi& risolutore,
                                                                  std::shared_ptr<esecuzione::Orologio> orologio) {
  auto indirizzi = co_await risolutore.risolvi(ind.host, ind.porta);
  if (!indirizzi) co_return std::unexpected(TransportError::failed(std::move(indirizzi).error()));
  std::vector<tcp::endpoint> endpoints;
  for (const auto& a : *indirizzi) endpoints.emplace_back(a.ip, a.porta);
  // Asio tries the endpoints in the resolver's order until one accepts; an empty list also ends in
  // an error code, caught just below.
  auto [ec_conn, endpoint] = co_await asio::async_connect(conn.stream.next_layer(), endpoints, kTupla);
  if (ec_conn) co_return std::unexpected(TransportError::failed(fmt::format("connessione a {} fallita: {}", ind.host, ec_conn.message())));
  invia_subito(conn.stream.next_layer());
  auto* ssl = conn.stream.native_handle();
  // Server name indication carries DNS names, not IP addresses, and travels in the first handshake
  // message, so it must be set before async_handshake.
  if (!is_ip_literal(ind.host)) SSL_set_tlsext_host_name(ssl, ind.host.c_str());
  conn.esito.server_name = ind.host;
  conn.esito.orologio = std::move(orologio);
  // The binding receives a pointer into conn, so conn has to stay at the same address while the
  // handshake runs.
  lega_esito(ssl, &conn.esito);
  auto [ec_tls] = co_await conn.stream.async_handshake(asio::ssl::stream_base::client, kTupla);
  if (!ec_tls) co_return std::expected<void, TransportError>{};
  Guasto io{Guasto::Kind::Io, "handshake TLS: " + ec_tls.message()};
  // A refusal recorded during the handshake becomes the inner cause, so that the search for an
  // undelegated key can follow it beneath the general TLS error.
  if (conn.esito.rifiuto) io.interno = std::make_shared<Guasto>(*conn.esito.rifiuto);
  if (chain_has_undelegated_key(io)) co_return std::unexpected(TransportError::key_not_delegated());
  auto testo = conn.esito.rifiuto ? fmt::format("{} ({})", io.testo, conn.esito.rifiuto->testo) : io.testo;
  co_return std::unexpected(TransportError::failed(std::move(testo)));
}

}  // namespace qv::trasporto::detail
