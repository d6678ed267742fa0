/*
 * Blocking TLS clients for HTTP requests and for a websocket, both built on one shared way of
 * connecting to the local service. A context that trusts the given CA is made first, then the TCP
 * connection and TLS handshake, and only then HTTP or websocket traffic. Failures surface as
 * exceptions, except in the check for an open socket, which turns a read error into false.
 */
#include "qv/servizio/cliente.hpp"

#include <optional>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace qv::servizio::prova {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using Flusso = asio::ssl::stream<beast::tcp_stream>;

asio::ssl::context contesto(const std::string& ca_pem) {
  asio::ssl::context tls(asio::ssl::context::tls_client);
  tls.add_certificate_authority(asio::buffer(ca_pem));
  tls.set_verify_mode(asio::ssl::verify_peer);
  return tls;
}

// The connection goes to the loopback address, but the certificate is checked against the name
// localhost. The server name and the verify callback must be set before the handshake, which uses
// both.
void collega(Flusso& flusso, std::uint16_t porta) {
  beast::get_lowest_layer(flusso).connect({asio::ip::make_address_v4("127.0.0.1"), porta});
  SSL_set_tlsext_host_name(flusso.native_handle(), "localhost");
  flusso.set_verify_callback(asio::ssl::host_name_verification("localhost"));
  flusso.handshake(asio::ssl::stream_base::client);
}

}  // namespace

// The stream refers to io and tls, so it is declared after them and destroyed first.
struct Cliente::Impl {
  Impl(const std::string& ca_pem, std::uint16_t p, bool tieni) : tls(contesto(ca_pem)), porta(p), tieni_aperta(tieni) {}
  asio::io_context io;
  asio::ssl::context tls;
  std::uint16_t porta;
  bool tieni_aperta;
  std::optional<Flusso> flusso;
};

Cliente::Cliente(const std::string& ca_pem, std::uint16_t porta, bool tieni_aperta)
    : impl_(std::make_unique<Impl>(ca_pem, porta, tieni_aperta)) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
Cliente::~Cliente() = default;

Risposta Cliente::chiedi(const std::string& metodo, const std::string& destinazione, const std::string& corpo,
                         const Intestazioni& intestazioni) {
  // Connects on the first request, and again on each later one unless the connection is kept open.
  if (!impl_->flusso) {
    impl_->flusso.emplace(impl_->io, impl_->tls);
    collega(*impl_->flusso, impl_->porta);
  }
  http::request<http::string_body> richiesta{http::string_to_verb(metodo), destinazione, 11};
  richiesta.set(http::field::host, "localhost");
  richiesta.keep_alive(impl_->tieni_aperta);
  // These replace fields of the same name set above, so a caller can send another Host. JSON is
  // assumed only for a non-empty body with no content type given.
  for (const auto& [n, v] : intestazioni) richiesta.set(n, v);
  if (!corpo.empty() && richiesta.find(http::field::content_type) == richiesta.end()) {
    richiesta.set(http::field::content_type, "application/json");
  }
  richiesta.body() = corpo;
  // Sets Content-Length from the body, so it has to follow the body's assignment.
  richiesta.prepare_payload();
  http::write(*impl_->flusso, richiesta);
  beast::flat_buffer memoria;
  http::response<http::string_body> risposta;
  http::read(*impl_->flusso, memoria, risposta);
  if (!impl_->tieni_aperta) impl_->flusso.reset();
  return {risposta.result_int(), risposta.body(), std::string(risposta[http::field::content_type])};
}

struct PresaDiProva::Impl {
  Impl(const std::string& ca_pem, std::uint16_t porta) : tls(contesto(ca_pem)), ws(io, tls) {
    collega(ws.next_layer(), porta);
    ws.handshake("localhost", "/v1/ws");
  }
  asio::io_context io;
  asio::ssl::context tls;
  beast::websocket::stream<Flusso> ws;
};

PresaDiProva::PresaDiProva(const std::string& ca_pem, std::uint16_t porta)
    : impl_(std::make_unique<Impl>(ca_pem, porta)) {}
PresaDiProva::~PresaDiProva() = default;

std::string PresaDiProva::leggi() {
  beast::flat_buffer memoria;
  impl_->ws.read(memoria);
  return beast::buffers_to_string(memoria.data());
}

void PresaDiProva::scrivi(const std::string& testo) {
  impl_->ws.text(true);
  impl_->ws.write(asio::buffer(testo));
}

// Waits for the next message or an error, and a message read here is discarded, so leggi will not
// return it.
bool PresaDiProva::aperta() {
  beast::flat_buffer memoria;
  beast::error_code errore;
  impl_->ws.read(memoria, errore);
  return !errore;
}

}  // namespace qv::servizio::prova
