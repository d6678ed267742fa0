// The websocket over TLS, the only translation unit of the socket that sees Beast.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <fmt/format.h>

#include "fiducia/esito_tls.hpp"
#include "nativo/sentinella.hpp"
#include "qv/trasporto/fiducia/verificatore.hpp"
#include "qv/trasporto/nativo/indirizzo.hpp"
#include "qv/trasporto/nativo/presa.hpp"

namespace qv::trasporto {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Tipo = MessaggioDellaPresa::Tipo;
constexpr auto kTupla = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kMessaggioMassimo = 16u << 20;

using Flusso = websocket::stream<asio::ssl::stream<tcp::socket>>;

class PresaWss final : public Presa {
 public:
  PresaWss(asio::strand<asio::any_io_executor> strand, std::shared_ptr<const Verificatore> verificatore)
      : strand_(std::move(strand)), ssl_(asio::ssl::context::tls_client), verificatore_(std::move(verificatore)) {
    SSL_CTX_set_min_proto_version(ssl_.native_handle(), TLS1_2_VERSION);
    verificatore_->installa(ssl_.native_handle());
    ws_ = std::make_unique<Flusso>(strand_, ssl_);
    ws_->read_message_max(kMessaggioMassimo);
  }

  void interrompi() {
    boost::system::error_code ignorato;
    beast::get_lowest_layer(*ws_).close(ignorato);
  }

  asio::awaitable<std::expected<void, TransportError>> apri(const Indirizzo& ind, RisolutoreDiNomi const& risolutore,
                                                            std::shared_ptr<esecuzione::Orologio> orologio);

  asio::awaitable<MessaggioDellaPresa> leggi() override {
    co_return co_await asio::co_spawn(strand_, leggi_qui(), asio::use_awaitable);
  }
  asio::awaitable<std::expected<void, std::string>> scrivi(std::string testo) override {
    co_return co_await asio::co_spawn(strand_, scrivi_qui(std::move(testo)), asio::use_awaitable);
  }
  asio::awaitable<void> chiudi() override { co_await asio::co_spawn(strand_, chiudi_qui(), asio::use_awaitable); }

  asio::awaitable<MessaggioDellaPresa> leggi_qui() {
    auto [ec, n] = co_await ws_->async_read(memoria_, kTupla);
    if (ec == websocket::error::closed) co_return MessaggioDellaPresa{Tipo::Chiusura, std::string(ws_->reason().reason.data(), ws_->reason().reason.size())};
    if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated) co_return MessaggioDellaPresa{Tipo::Fine};
    if (ec) co_return MessaggioDellaPresa{Tipo::Errore, ec.message()};
    const Tipo tipo = ws_->got_text() ? Tipo::Testo : Tipo::Binario;
    std::string testo = tipo == Tipo::Testo ? beast::buffers_to_string(memoria_.data()) : std::string();
    memoria_.consume(memoria_.size());
    co_return MessaggioDellaPresa{tipo, std::move(testo)};
  }

 private:
  asio::awaitable<std::expected<void, std::string>> scrivi_qui(std::string testo) {
    ws_->text(true);
    auto [ec, n] = co_await ws_->async_write(asio::buffer(testo), kTupla);
    if (ec) co_return std::unexpected(ec.message());
    co_return std::expected<void, std::string>{};
  }
  // A dead service never answers a close handshake: the socket goes at once.
  asio::awaitable<void> chiudi_qui() {
    interrompi();
    co_return;
  }

  asio::strand<asio::any_io_executor> strand_;
  asio::ssl::context ssl_;
  std::shared_ptr<const Verificatore> verificatore_;
  std::unique_ptr<Flusso> ws_;
  beast::flat_buffer memoria_;
  detail::EsitoTls esito_;
};

// Outside the coroutines: g++ 12 destroys the temporaries of a conditional expression in a
// coroutine frame wrongly.
std::string tls_failure_text(const std::string& testo, const std::optional<Guasto>& rifiuto) {
  return rifiuto ? fmt::format("{} ({})", testo, rifiuto->testo) : testo;
}

std::string host_header(const Indirizzo& ind) {
  const std::string host = ind.host.find(':') != std::string::npos ? "[" + ind.host + "]" : ind.host;
  return ind.porta == 443 ? host : fmt::format("{}:{}", host, ind.porta);
}

bool is_ip_literal(const std::string& host) {
  boost::system::error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

asio::awaitable<std::expected<void, TransportError>> PresaWss::apri(const Indirizzo& ind,
                                                                    const RisolutoreDiNomi& risolutore,
                                                                    std::shared_ptr<esecuzione::Orologio> orologio) {
  auto indirizzi = co_await risolutore.risolvi(ind.host, ind.porta);
  if (!indirizzi) co_return std::unexpected(TransportError::failed(std::move(indirizzi).error()));
  if (indirizzi->empty()) co_return std::unexpected(TransportError::failed("nessun indirizzo"));
  std::vector<tcp::endpoint> endpoints;
  for (const auto& a : *indirizzi) endpoints.emplace_back(a.ip, a.porta);
  auto& tls = ws_->next_layer();
  auto [ec_conn, endpoint] = co_await asio::async_connect(tls.next_layer(), endpoints, kTupla);
  if (ec_conn) co_return std::unexpected(TransportError::failed(ec_conn.message()));
  if (!is_ip_literal(ind.host)) SSL_set_tlsext_host_name(tls.native_handle(), ind.host.c_str());
  esito_.server_name = ind.host;
  esito_.orologio = std::move(orologio);
  detail::lega_esito(tls.native_handle(), &esito_);
  auto [ec_tls] = co_await tls.async_handshake(asio::ssl::stream_base::client, kTupla);
  if (ec_tls) {
    Guasto io{Guasto::Kind::Io, "handshake TLS: " + ec_tls.message()};
    if (esito_.rifiuto) io.interno = std::make_shared<Guasto>(*esito_.rifiuto);
    if (chain_has_undelegated_key(io)) co_return std::unexpected(TransportError::key_not_delegated());
    co_return std::unexpected(TransportError::failed(tls_failure_text(io.testo, esito_.rifiuto)));
  }
  const std::string intestazione = host_header(ind);
  const std::string destinazione = ind.target();
  auto [ec_ws] = co_await ws_->async_handshake(intestazione, destinazione, kTupla);
  if (ec_ws) co_return std::unexpected(TransportError::failed(ec_ws.message()));
  co_return std::expected<void, TransportError>{};
}

asio::awaitable<std::expected<PresaAperta, PresaMancata>> connetti(std::shared_ptr<esecuzione::Orologio> orologio,
                                                                  std::shared_ptr<const RisolutoreDiNomi> risolutore,
                                                                  Fiducia fiducia, std::string indirizzo, Durata entro) {
  auto mancata = [](TransportError e) { return std::unexpected(PresaMancata{false, std::move(e)}); };
  auto verificatore = Verificatore::build(std::move(fiducia));
  if (!verificatore) co_return mancata(TransportError::failed(verificatore.error()));
  // The address reader knows the HTTP schemes; the socket's are the same addresses.
  std::string come_http = indirizzo;
  if (come_http.starts_with("wss://")) come_http.replace(0, 3, "https");
  auto ind = parse_indirizzo(come_http);
  if (!ind || ind->host.empty()) co_return mancata(TransportError::failed("indirizzo della presa senza nome"));
  if (ind->schema != "https") co_return mancata(TransportError::failed("la presa va aperta su TLS: " + indirizzo));

  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto presa = std::make_unique<PresaWss>(strand, std::move(*verificatore));
  detail::Corrente corrente{[p = presa.get()] { p->interrompi(); }};
  detail::Sentinella sentinella(strand, *orologio, esecuzione::scadenza_tra(*orologio, entro), corrente);
  auto aperta = co_await asio::co_spawn(strand, presa->apri(*ind, *risolutore, orologio), asio::use_awaitable);
  if (sentinella.scattata()) co_return std::unexpected(PresaMancata{true});
  if (!aperta) co_return mancata(std::move(aperta).error());
  auto primo = co_await asio::co_spawn(strand, presa->leggi_qui(), asio::use_awaitable);
  if (sentinella.scattata()) co_return std::unexpected(PresaMancata{true});
  sentinella.disarma();
  co_return PresaAperta{std::move(presa), std::move(primo)};
}

}  // namespace

ConnettoreDiPrese connettore_di_prese(std::shared_ptr<esecuzione::Orologio> orologio,
                                      std::shared_ptr<const RisolutoreDiNomi> risolutore) {
  return [orologio = std::move(orologio), risolutore = std::move(risolutore)](
             const Fiducia& fiducia, std::string indirizzo, Durata entro) {
    return connetti(orologio, risolutore, fiducia, std::move(indirizzo), entro);
  };
}

}  // namespace qv::trasporto
