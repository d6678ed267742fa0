#include "cliente.hpp"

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

void collega(Flusso& flusso, std::uint16_t porta) {
  beast::get_lowest_layer(flusso).connect({asio::ip::make_address_v4("127.0.0.1"), porta});
  // The server name and the verify callback must be set before the handshake, which uses both. The
  // connection goes to an IP address, but the certificate is checked for the name localhost.
  SSL_set_tlsext_host_name(flusso.native_handle(), "localhost");
  flusso.set_verify_callback(asio::ssl::host_name_verification("localhost"));
  flusso.handshake(asio::ssl::stream_base::client);
}

}  // namespace

Cliente::Cliente(std::string ca_pem, std::uint16_t porta) : ca_pem_(std::move(ca_pem)), porta_(porta) {}

Risposta Cliente::chiedi(const std::string& metodo, const std::string& destinazione, const std::string& corpo,
                         const Intestazioni& intestazioni) {
  asio::io_context io;
  auto tls = contesto(ca_pem_);
  Flusso flusso(io, tls);
  collega(flusso, porta_);
  http::request<http::string_body> richiesta{http::string_to_verb(metodo), destinazione, 11};
  richiesta.set(http::field::host, "localhost");
  for (const auto& [n, v] : intestazioni) richiesta.set(n, v);
  // JSON is only the default: a caller that sends raw bytes names its own content type, and an
  // empty body gets none.
  if (!corpo.empty() && richiesta.find(http::field::content_type) == richiesta.end()) {
    richiesta.set(http::field::content_type, "application/json");
  }
  richiesta.body() = corpo;
  // Derives Content-Length from the body, so it has to come after the body is set.
  richiesta.prepare_payload();
  http::write(flusso, richiesta);
  beast::flat_buffer memoria;
  http::response<http::string_body> risposta;
  http::read(flusso, memoria, risposta);
  return {risposta.result_int(), risposta.body(), std::string(risposta[http::field::content_type])};
}

struct PresaDiProva::Impl {
  Impl(const std::string& ca_pem, std::uint16_t porta) : tls(contesto(ca_pem)), ws(io, tls) {
    collega(ws.next_layer(), porta);
    ws.handshake("localhost", "/v1/ws");
  }
  // io and tls are declared before ws because ws is built on them and must be destroyed first.
  asio::io_context io;
  asio::ssl::context tls;
  beast::websocket::stream<Flusso> ws;
};

PresaDiProva::PresaDiProva(const std::string& ca_pem, std::uint16_t porta)
    : impl_(std::make_unique<Impl>(ca_pem, porta)) {}
// Defined here, where Impl is complete, as the unique_ptr needs to delete it.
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

// Finds out by reading, so it waits for a message or an error, and a message that arrives is
// consumed and lost to leggi.
bool PresaDiProva::aperta() {
  beast::flat_buffer memoria;
  beast::error_code errore;
  impl_->ws.read(memoria, errore);
  return !errore;
}

}  // namespace qv::servizio::prova
