// One HTTPS exchange over a pooled connection: the only source that sees Beast's HTTP.

#include <algorithm>
#include <map>
#include <mutex>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include "nativo/connessione_https.hpp"
#include "nativo/sentinella.hpp"
#include "qv/esecuzione/altrove.hpp"
#include "qv/trasporto/fiducia/verificatore.hpp"
#include "qv/trasporto/nativo/cliente.hpp"
#include "qv/trasporto/nativo/indirizzo.hpp"

namespace qv::trasporto {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using esecuzione::Istante;
using esecuzione::Orologio;
using detail::Connessione;
using detail::Corrente;
using detail::Sentinella;
using Risultato = std::expected<NativeResponse, TransportError>;
// Errors come back as values in a tuple instead of exceptions, so each step can check the
// deadlines before it looks at its own error.
constexpr auto kTuplaHttps = asio::as_tuple(asio::use_awaitable);

bool is_token_char(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

std::optional<std::string> header_fault(const Intestazioni& headers) {
  for (const auto& [name, value] : headers) {
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return is_token_char(c); }))
      return fmt::format("nome di intestazione non valido: «{}»", name);
    for (unsigned char c : value) {
      // Refusing control characters keeps a carriage return or line feed from starting another
      // header. With a signed char, bytes from 0x80 up would be negative and be refused too; here
      // they pass.
      if ((c < 0x20 && c != '\t') || c == 0x7f) return fmt::format("valore non valido per l'intestazione {}", name);
    }
  }
  return std::nullopt;
}

// Applied to reply headers and narrower than the check on requests: bytes above 0x7e are not
// accepted.
bool is_clean_value(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 0x20 && c <= 0x7e);
  });
}

http::verb verb_of(HttpMethod m) {
  switch (m) {
    case HttpMethod::Get:
      return http::verb::get;
    case HttpMethod::Post:
      return http::verb::post;
    case HttpMethod::Put:
      return http::verb::put;
    case HttpMethod::Delete:
      return http::verb::delete_;
  }
  return http::verb::get;
}

using Chiave = std::pair<std::string, std::uint16_t>;

// Keeps idle connections by host and port and lends each to one request at a time. Requests may
// run at once; liberi_ is the state they change in common, and mutex_ guards it.
class ClienteHttps final : public ClienteHttp, public std::enable_shared_from_this<ClienteHttps> {
 public:
  ClienteHttps(std::shared_ptr<const Verificatore> verificatore, std::shared_ptr<Orologio> orologio,
               std::shared_ptr<const RisolutoreDiNomi> risolutore)
      : ssl_(asio::ssl::context::tls_client),
        verificatore_(std::move(verificatore)),
        orologio_(std::move(orologio)),
        risolutore_(std::move(risolutore)) {
    SSL_CTX_set_min_proto_version(ssl_.native_handle(), TLS1_2_VERSION);
    // The context keeps only a bare pointer to the verifier, and verificatore_ holds it alive for
    // the client's lifetime.
    verificatore_->installa(ssl_.native_handle());
  }

  asio::awaitable<Risultato> native_request(NativeRequest request) override {
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    // The shared pointer passed to scambio keeps the client alive until the exchange ends, even if
    // the caller lets go of it.
    co_return co_await esecuzione::run_on(strand, scambio(shared_from_this(), std::move(request)));
  }

 private:
  static asio::awaitable<Risultato> scambio(std::shared_ptr<ClienteHttps> self, NativeRequest request);

  std::unique_ptr<Connessione> prendi(const Chiave& chiave) {
    std::lock_guard lock(mutex_);
    auto it = liberi_.find(chiave);
    if (it == liberi_.end() || it->second.empty()) return nullptr;
    // Takes the connection returned last and removes it from the pool, so no other request can
    // pick it up.
    auto conn = std::move(it->second.back());
    it->second.pop_back();
    return conn;
  }
  void rendi(const Chiave& chiave, std::unique_ptr<Connessione> conn) {
    std::lock_guard lock(mutex_);
    liberi_[chiave].push_back(std::move(conn));
  }

  asio::ssl::context ssl_;
  std::shared_ptr<const Verificatore> verificatore_;
  std::shared_ptr<Orologio> orologio_;
  std::shared_ptr<const RisolutoreDiNomi> risolutore_;
  std::mutex mutex_;
  std::map<Chiave, std::vector<std::unique_ptr<Connessione>>> liberi_;
};

bool is_stale_connection(const boost::system::error_code& ec) {
  return ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset ||
         ec == asio::error::broken_pipe || ec == asio::ssl::error::stream_truncated;
}

asio::awaitable<Risultato> ClienteHttps::scambio(std::shared_ptr<ClienteHttps> self, NativeRequest request) {
  auto& orologio = *self->orologio_;
  std::optional<Istante> fine_testa;
  // Measured from the start, so connecting and sending also use up the time allowed for the
  // reply's head.
  if (request.head_deadline) fine_testa = esecuzione::scadenza_tra(orologio, *request.head_deadline);

  auto ind = parse_indirizzo(request.url);
  if (!ind || ind->schema != "https") co_return std::unexpected(TransportError::failed("indirizzo non valido: " + request.url));
  if (auto fault = header_fault(request.headers)) co_return std::unexpected(TransportError::failed(*fault));

  http::request<http::vector_body<std::uint8_t>> req{verb_of(request.method), ind->target(), 11};
  auto host = ind->host.find(':') != std::string::npos ? "[" + ind->host + "]" : ind->host;
  req.set(http::field::host, ind->porta == 443 ? host : fmt::format("{}:{}", host, ind->porta));
  // insert adds a line even when the name is already there, so headers given twice are both sent.
  for (const auto& [name, value] : request.headers) req.insert(name, value);
  if (request.body) req.body() = std::move(*request.body);
  // The body has been moved out, but the optional still counts as filled, so the test holds. A
  // POST without a body declares a length of zero, and a GET without one declares nothing.
  if (request.body || request.method != HttpMethod::Get) req.prepare_payload();

  auto strand = co_await asio::this_coro::executor;
  Corrente corrente;
  Sentinella tutto(strand, orologio, request.timeout ? esecuzione::scadenza_tra(orologio, *request.timeout) : std::nullopt,
                   corrente);
  Sentinella testa(strand, orologio, fine_testa, corrente);
  // An interrupted operation ends with an ordinary I/O error, so this is asked after each step to
  // report the deadline that caused it.
  auto scaduto = [&]() -> std::optional<TransportError> {
    if (testa.scattata())
      return TransportError::failed(
          fmt::format("nessuna risposta entro {} millisecondi", esecuzione::millisecondi(*request.head_deadline)));
    if (tutto.scattata())
      return TransportError::failed(fmt::format("la richiesta non si e conclusa entro {} millisecondi",
                                                esecuzione::millisecondi(*request.timeout)));
    return std::nullopt;
  };

  const Chiave chiave{ind->host, ind->porta};
  // Declared outside the loop because the body is read later with the parser that read the head.
  auto parser = std::make_unique<http::response_parser<http::vector_body<std::uint8_t>>>();
  std::unique_ptr<Connessione> conn;
  for (int tentativo = 0;; ++tentativo) {
    // Only the first attempt looks in the pool, so after a stale connection the second is sure to
    // open a new one and the loop ends by then.
    conn = tentativo == 0 ? self->prendi(chiave) : nullptr;
    const bool riusata = conn != nullptr;
    if (!conn) conn = std::make_unique<Connessione>(strand, self->ssl_);
    // Has to follow each change of conn, since the deadlines reach the connection through this
    // function and the previous one no longer exists.
    corrente.interrompi = [c = conn.get()] { c->interrompi(); };
    if (!riusata) {
      // Bounds only the opening, and only for a new connection; a reused one has nothing to open.
      Sentinella apertura(strand, orologio,
                          request.connect_timeout ? esecuzione::scadenza_tra(orologio, *request.connect_timeout)
                                                  : std::nullopt,
                          corrente);
      auto aperta = co_await apri_connessione(*conn, *ind, *self->risolutore_, self->orologio_);
      apertura.disarma();
      if (auto e = scaduto()) co_return std::unexpected(*e);
      if (apertura.scattata())
        co_return std::unexpected(TransportError::failed(fmt::format(
            "nessuna connessione entro {} millisecondi", esecuzione::millisecondi(*request.connect_timeout))));
      if (!aperta) co_return std::unexpected(aperta.error());
    }
    auto [ec_w, scritti] = co_await http::async_write(conn->stream, req, kTuplaHttps);
    boost::system::error_code ec = ec_w;
    // A parser keeps the state of what it has read, so each attempt needs a new one.
    parser = std::make_unique<http::response_parser<http::vector_body<std::uint8_t>>>();
    if (request.max_body) {
      parser->body_limit(*request.max_body);
    } else {
      // Turns off the default limit that Beast applies to replies, so without max_body the size is
      // not bounded here.
      parser->body_limit(boost::none);
    }
    if (!ec) {
      auto [ec_h, letti] = co_await http::async_read_header(conn->stream, conn->buffer, *parser, kTuplaHttps);
      ec = ec_h;
    }
    // Comes before the retry below: a connection cut by a deadline can look like one the server
    // closed, and would be tried again after time had run out.
    if (auto e = scaduto()) co_return std::unexpected(*e);
    // A pooled connection the server has meanwhile closed: once more on a fresh one.
    if (ec && riusata && is_stale_connection(ec)) continue;
    // Already possible at the head, when the declared length exceeds the limit.
    if (ec == http::error::body_limit) co_return std::unexpected(TransportError::too_large());
    if (ec) co_return std::unexpected(TransportError::failed(fmt::format("scambio con {} fallito: {}", ind->host, ec.message())));
    break;
  }
  // From here on only the overall timeout applies, so a slow body does not count against the
  // head's deadline.
  testa.disarma();

  // Continues with the same buffer and parser, since the read of the head may already have taken
  // in part of the body.
  auto [ec_b, letti] = co_await http::async_read(conn->stream, conn->buffer, *parser, kTuplaHttps);
  if (auto e = scaduto()) co_return std::unexpected(*e);
  if (ec_b == http::error::body_limit) co_return std::unexpected(TransportError::too_large());
  if (ec_b) co_return std::unexpected(TransportError::failed(fmt::format("lettura della risposta fallita: {}", ec_b.message())));
  tutto.disarma();

  auto& res = parser->get();
  NativeResponse out;
  out.status = static_cast<std::uint16_t>(res.result_int());
  for (const auto& field : res) {
    auto value = field.value();
    // A header with other bytes is dropped and the rest of the reply is kept.
    if (!is_clean_value(value)) continue;
    std::string name(field.name_string());
    // Names are put in lower case so that callers can compare them exactly.
    for (auto& c : name) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    out.headers.emplace_back(std::move(name), std::string(value));
  }
  out.body = std::move(res.body());
  // Only a connection whose reply was read to the end, and which the server keeps open, goes back
  // to the pool. The error paths above return early and destroy theirs, because unread bytes would
  // be taken for the next reply.
  if (res.keep_alive()) {
    // Cleared before the connection is given back, so that this request can no longer interrupt it
    // once another one is using it.
    corrente.interrompi = nullptr;
    self->rendi(chiave, std::move(conn));
  }
  co_return out;
}

}  // namespace

std::expected<std::shared_ptr<ClienteHttp>, std::string> new_https_client(
    Fiducia fiducia, std::shared_ptr<Orologio> orologio, std::shared_ptr<const RisolutoreDiNomi> risolutore) {
  auto verificatore = Verificatore::build(std::move(fiducia));
  // A root that cannot be read shows up here as text, before any connection is attempted.
  if (!verificatore) return std::unexpected(verificatore.error());
  return std::make_shared<ClienteHttps>(std::move(*verificatore), std::move(orologio), std::move(risolutore));
}

}  // namespace qv::trasporto
