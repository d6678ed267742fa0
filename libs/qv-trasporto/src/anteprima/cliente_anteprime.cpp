// The preview client's exchange: the only source of the previews that sees Beast's HTTP.

#include "qv/trasporto/anteprima/cliente_anteprime.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include "fiducia/esito_tls.hpp"
#include "nativo/invio_immediato.hpp"
#include "nativo/sentinella.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/esecuzione/altrove.hpp"
#include "qv/regole/link/anteprima.hpp"
#include "qv/trasporto/anteprima/risolutore_anteprime.hpp"
#include "qv/trasporto/fiducia/verificatore.hpp"

namespace qv::trasporto {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using regole::IpAddress;
using regole::Url;
// Completion errors come back as the first element of a tuple, so the steps below test an
// error_code and return a message instead of catching an exception.
constexpr auto kTuplaAnteprima = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kPezzo = 16384;

// An IPv4 address fills only the first four bytes and leaves v6 unset; an IPv6 one fills all
// sixteen. Whoever reads bytes has to look at v6 first, as address_of does.
IpAddress ip_of(const asio::ip::address& a) {
  IpAddress out;
  if (a.is_v4()) {
    auto b = a.to_v4().to_bytes();
    std::copy(b.begin(), b.end(), out.bytes.begin());
  } else {
    out.v6 = true;
    out.bytes = a.to_v6().to_bytes();
  }
  return out;
}

asio::ip::address address_of(const IpAddress& a) {
  if (!a.v6) return asio::ip::address_v4({a.bytes[0], a.bytes[1], a.bytes[2], a.bytes[3]});
  return asio::ip::address_v6(a.bytes);
}

class ConnettoreDiSistema final : public ConnettoreAnteprime {
 public:
  asio::awaitable<std::expected<void, std::string>> connetti(tcp::socket& socket,
                                                             const IndirizzoDiRete& a) const override {
    auto [ec] = co_await socket.async_connect(tcp::endpoint(a.ip, a.porta), kTuplaAnteprima);
    if (ec) co_return std::unexpected(fmt::format("connessione a {} fallita: {}", a.ip.to_string(), ec.message()));
    co_return std::expected<void, std::string>{};
  }
};

// Other 3xx answers, such as 304, are not followed: scambia delivers them like an ordinary
// response.
bool is_redirect(unsigned status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// Rebuilds the request target: segments a and b with query x=1 give "/a/b?x=1". An empty path
// becomes "/", because the HTTP request line needs a target.
std::string target_of(const Url& url) {
  std::string out;
  for (const auto& segment : url.path) out += "/" + segment;
  if (out.empty()) out = "/";
  if (url.query) out += "?" + *url.query;
  return out;
}

// The Location value exactly as received; scambio parses it with the current url as its base.
struct Rinvio {
  std::string location;
};

// The state of a single hop. It lives on the heap and must stay put, because the SSL object is
// given the address of esito and the deadline callback holds a pointer to the whole object.
struct Connessione {
  Connessione(const asio::any_io_executor& ex, asio::ssl::context& ssl) : stream(ex, ssl) {}
  // Closing the TCP socket makes the pending operation complete with an error, which is what
  // resumes the waiting coroutine. The result is ignored because the socket may already be closed.
  void interrompi() {
    boost::system::error_code ignorato;
    stream.next_layer().close(ignorato);
  }
  asio::ssl::stream<tcp::socket> stream;
  // Bytes read past the end of the head stay here, so the body reads must use this same buffer.
  beast::flat_buffer buffer;
  detail::EsitoTls esito;
};

// The request, its head and its body on one stream; a redirect's target is handed back unread.
template <class Stream>
asio::awaitable<std::expected<std::variant<RispostaAnteprima, Rinvio>, std::string>> scambia(
    Stream& stream, beast::flat_buffer& buffer, const Url& url, const std::string& accept, LettoreAnteprima& lettore) {
  http::request<http::empty_body> req{http::verb::get, target_of(url), 11};
  req.set(http::field::host, url.port ? fmt::format("{}:{}", url.host_text(), *url.port) : url.host_text());
  req.set(http::field::user_agent, regole::kPreviewUserAgent);
  req.set(http::field::accept, accept);
  // Each hop opens its own Connessione, so keeping this one alive would serve nothing.
  req.set(http::field::connection, "close");
  auto [ec_w, scritti] = co_await http::async_write(stream, req, kTuplaAnteprima);
  if (ec_w) co_return std::unexpected(fmt::format("scambio con {} fallito: {}", url.host_text(), ec_w.message()));

  // With buffer_body the parser writes into memory supplied by the caller, so the body goes to the
  // reader piece by piece and is never collected here.
  http::response_parser<http::buffer_body> parser;
  // This lifts Beast's default body limit. The length is bounded by the reader, which can refuse a
  // piece, and the duration by the deadline in scambio.
  parser.body_limit(boost::none);
  auto [ec_h, letti] = co_await http::async_read_header(stream, buffer, parser, kTuplaAnteprima);
  if (ec_h) co_return std::unexpected(fmt::format("scambio con {} fallito: {}", url.host_text(), ec_h.message()));
  const auto& head = parser.get();
  // Decided before the reader is called, so lettore.testa sees only the head of the final answer,
  // not those of the redirects before it.
  if (is_redirect(head.result_int())) {
    auto location = head.find(http::field::location);
    if (location == head.end()) co_return std::unexpected(std::string("rinvio senza destinazione"));
    co_return Rinvio{std::string(location->value())};
  }

  RispostaAnteprima out;
  out.testa.status = static_cast<std::uint16_t>(head.result_int());
  out.testa.final_url = url.href();
  if (auto n = parser.content_length()) out.testa.lunghezza = *n;
  for (const auto& field : head) {
    auto value = field.value();
    // A value holding anything but tabs and printable ASCII drops the whole field, so a header
    // sent with raw UTF-8 is simply absent from headers.
    if (!std::ranges::all_of(value, [](char ch) { return ch == '\t' || (ch >= 0x20 && ch <= 0x7e); })) continue;
    std::string name(field.name_string());
    // ASCII-only lowering, independent of the locale. TestaAnteprima::header compares exactly and
    // relies on it.
    std::ranges::transform(name, name.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    out.testa.headers.emplace_back(std::move(name), std::string(value));
  }
  // A false from the reader ends the exchange with the head alone, and still as a success. An
  // unset callback counts as consent.
  if (lettore.testa && !lettore.testa(out.testa)) co_return out;

  // The same array is reused for each read, so the view passed to lettore.pezzo is valid only
  // during that call.
  std::array<std::uint8_t, kPezzo> pezzo{};
  out.fine = FineDelCorpo::Completo;
  while (!parser.is_done()) {
    // The parser advances data and lowers size as it writes, so both must be set again before each
    // read.
    parser.get().body().data = pezzo.data();
    parser.get().body().size = pezzo.size();
    auto [ec, n] = co_await http::async_read(stream, buffer, parser, kTuplaAnteprima);
    // After the read, size is the room left over: 6384 left of 16384 means 10000 bytes arrived.
    const std::size_t arrivati = pezzo.size() - parser.get().body().size;
    // Handled before the error is examined, so bytes that came in just ahead of a broken
    // connection still reach the reader.
    if (arrivati > 0 && lettore.pezzo && !lettore.pezzo(ByteView(pezzo.data(), arrivati))) {
      out.fine = FineDelCorpo::Fermato;
      break;
    }
    // need_buffer only says that the array is full and the loop must go on. Any other error ends
    // the body as Interrotto but keeps the answer, since the head and earlier pieces were already
    // delivered.
    if (ec && ec != http::error::need_buffer) {
      out.fine = FineDelCorpo::Interrotto;
      break;
    }
  }
  co_return out;
}

class ClienteAnteprime final : public PreviewFetcher, public std::enable_shared_from_this<ClienteAnteprime> {
 public:
  ClienteAnteprime(std::shared_ptr<const Verificatore> verificatore, OpzioniAnteprime opzioni,
                   std::shared_ptr<const regole::PreviewAddressRule> regola)
      : ssl_(asio::ssl::context::tls_client),
        verificatore_(std::move(verificatore)),
        opzioni_(std::move(opzioni)),
        regola_(std::move(regola)) {
    SSL_CTX_set_min_proto_version(ssl_.native_handle(), TLS1_2_VERSION);
    verificatore_->installa(ssl_.native_handle());
    // One judge serves both paths: apri asks it about literal addresses, the resolver about the
    // answers for a name. It captures its own shared_ptr to the rule, so it does not depend on
    // this object's lifetime.
    auto giudice = std::make_shared<const RegolaDegliIndirizzi>(
        [regola = regola_](const asio::ip::address& a) { return regola->address_allowed(ip_of(a)); });
    giudice_ = giudice;
    risolutore_ = std::make_shared<RisolutoreAnteprime>(opzioni_.risolutore, std::move(giudice));
  }

  const regole::PreviewAddressRule& regola() const override { return *regola_; }

  asio::awaitable<std::expected<RispostaAnteprima, std::string>> get(Url url, std::string accept,
                                                                     esecuzione::Durata limite,
                                                                     LettoreAnteprima lettore) const override {
    // Each request gets its own strand, shared by the exchange and its deadline watch, so the
    // state they both touch needs no lock.
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    // shared_from_this puts an owner inside the coroutine, which keeps the client alive until the
    // request ends. The client must therefore be held by a shared_ptr, as build_preview_fetcher
    // does.
    co_return co_await esecuzione::run_on(
        strand, scambio(shared_from_this(), std::move(url), std::move(accept), limite, std::move(lettore)));
  }

 private:
  static asio::awaitable<std::expected<RispostaAnteprima, std::string>> scambio(
      std::shared_ptr<const ClienteAnteprime> self, Url url, std::string accept, esecuzione::Durata limite,
      LettoreAnteprima lettore);

  // One lookup, then only its answer dialled, and the peer checked against it.
  asio::awaitable<std::expected<void, std::string>> apri(Connessione& conn, const Url& url) const;

  // Contexts are shared by connections; only OpenSSL touches it after the set-up.
  mutable asio::ssl::context ssl_;
  std::shared_ptr<const Verificatore> verificatore_;
  OpzioniAnteprime opzioni_;
  std::shared_ptr<const regole::PreviewAddressRule> regola_;
  std::shared_ptr<const RegolaDegliIndirizzi> giudice_;
  std::shared_ptr<const RisolutoreDiNomi> risolutore_;
};

// Leaves conn ready for the request: connected for http, past the handshake for https. Addresses
// are tried in order, and only a failed TCP connection moves on to the next; a wrong peer or a
// failed handshake ends the attempt.
asio::awaitable<std::expected<void, std::string>> ClienteAnteprime::apri(Connessione& conn, const Url& url) const {
  const auto porta = url.port_or_default().value_or(0);
  std::vector<IndirizzoDiRete> indirizzi;
  if (url.host->ip) {
    auto a = address_of(*url.host->ip);
    // A literal address never passes through the resolver, so it has to be judged here.
    if (!(*giudice_)(a)) co_return std::unexpected(a.to_string() + " non e un indirizzo pubblico, o e della rete di casa");
    indirizzi.push_back({a, porta});
  } else {
    auto risolti = co_await risolutore_->risolvi(url.host_text(), porta);
    if (!risolti) co_return std::unexpected(std::move(risolti).error());
    indirizzi = std::move(*risolti);
    // The peer check below compares address and port together, so the answers must carry the port
    // of the url.
    for (auto& a : indirizzi) a.porta = porta;
  }
  // Returned as it stands when the list is empty; otherwise replaced by the latest connection
  // failure.
  std::string errore = "nessun indirizzo";
  for (const auto& a : indirizzi) {
    auto& socket = conn.stream.next_layer();
    auto fatto = co_await opzioni_.connettore->connetti(socket, a);
    if (!fatto) {
      errore = fatto.error();
      boost::system::error_code ignorato;
      // The next async_connect opens the socket afresh, with the family of the next address; left
      // open, an IPv6 socket could not be reused for an IPv4 one.
      socket.close(ignorato);
      continue;
    }
    boost::system::error_code ec;
    auto pari = socket.remote_endpoint(ec);
    // The connector comes from the options, so where it really connected is verified against the
    // approved list rather than assumed. Failing to read the peer counts as a mismatch.
    if (ec || std::ranges::find(indirizzi, IndirizzoDiRete{pari.address(), pari.port()}) == indirizzi.end())
      co_return std::unexpected(std::string("la connessione non porta all'indirizzo risolto"));
    detail::invia_subito(socket);
    if (url.scheme == "http") co_return std::expected<void, std::string>{};
    auto* ssl = conn.stream.native_handle();
    // SNI carries host names only, so it is left out for a literal address.
    if (!url.host->ip) SSL_set_tlsext_host_name(ssl, url.host_text().c_str());
    conn.esito.server_name = url.host->ip ? url.host->ip->text() : url.host_text();
    conn.esito.orologio = opzioni_.orologio;
    // Must come before the handshake, during which the certificate is verified; server_name and
    // orologio are filled in first for the same reason.
    detail::lega_esito(ssl, &conn.esito);
    auto [ec_tls] = co_await conn.stream.async_handshake(asio::ssl::stream_base::client, kTuplaAnteprima);
    if (ec_tls) co_return std::unexpected("handshake TLS: " + ec_tls.message());
    co_return std::expected<void, std::string>{};
  }
  co_return std::unexpected(std::move(errore));
}

// Runs the whole request, following redirects one hop at a time. Each hop has its url judged,
// opens a new connection and exchanges one request; the loop ends with an answer or an error.
asio::awaitable<std::expected<RispostaAnteprima, std::string>> ClienteAnteprime::scambio(
    std::shared_ptr<const ClienteAnteprime> self, Url url, std::string accept, esecuzione::Durata limite,
    LettoreAnteprima lettore) {
  auto strand = co_await asio::this_coro::executor;
  auto& orologio = *self->opzioni_.orologio;
  detail::Corrente corrente;
  // A single deadline covers all hops: with a limit of 5000 milliseconds, a first hop that takes
  // 4000 leaves 1000 for the rest.
  detail::Sentinella tutto(strand, orologio, esecuzione::scadenza_tra(orologio, limite), corrente);
  const auto scaduto = [&] {
    return std::string(fmt::format("la richiesta non si e conclusa entro {} millisecondi", esecuzione::millisecondi(limite)));
  };
  for (std::size_t visitati = 1;; ++visitati) {
    if (!self->regola_->url_address_allowed(url)) co_return std::unexpected(std::string(regole::kRinvioNonPubblico));
    auto conn = std::make_unique<Connessione>(strand, self->ssl_);
    // Points the deadline at the connection now in use. No co_await stands between the end of one
    // pass and this line; adding one could let the deadline reach a Connessione already destroyed.
    corrente.interrompi = [c = conn.get()] { c->interrompi(); };
    auto aperta = co_await self->apri(*conn, url);
    // Tested before the result, because an expired deadline closes the socket and would otherwise
    // surface as a connection error.
    if (tutto.scattata()) co_return std::unexpected(scaduto());
    if (!aperta) co_return std::unexpected(aperta.error());
    // g++ 12 mishandles co_await in the branches of a conditional expression.
    std::expected<std::variant<RispostaAnteprima, Rinvio>, std::string> esito;
    if (url.scheme == "https") {
      esito = co_await scambia(conn->stream, conn->buffer, url, accept, lettore);
    } else {
      // Plain http uses the TCP socket beneath the TLS stream, which has had no handshake.
      esito = co_await scambia(conn->stream.next_layer(), conn->buffer, url, accept, lettore);
    }
    if (tutto.scattata()) co_return std::unexpected(scaduto());
    if (!esito) co_return std::unexpected(esito.error());
    if (auto* risposta = std::get_if<RispostaAnteprima>(&*esito)) co_return std::move(*risposta);
    auto bersaglio = regole::parse_url(std::get<Rinvio>(*esito).location, &url);
    if (!bersaglio) co_return std::unexpected(std::string("rinvio non valido"));
    // visitati is 1 at the first redirect, 2 at the second. A target accepted here is judged again
    // at the top of the loop and in apri.
    if (auto seguito = regole::preview_redirect_policy(*self->regola_, visitati, *bersaglio); !seguito)
      co_return std::unexpected(seguito.error());
    url = std::move(*bersaglio);
  }
}

}  // namespace

// The name must be given in lower case, as scambia stores it. With repeated headers the first
// wins, and the pointer lasts only while headers is unchanged.
const std::string* TestaAnteprima::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (k == name) return &v;
  }
  return nullptr;
}

std::shared_ptr<const ConnettoreAnteprime> system_connector() {
  static const auto connettore = std::make_shared<ConnettoreDiSistema>();
  return connettore;
}

// Finds which local address the system would use to reach an IPv6 destination. Connecting a UDP
// socket sends no packet: it only selects a route and a source address, which getsockname then
// reads. IPv4, mapped addresses and any failure give nullopt.
std::optional<IpAddress> local_source_address(const IpAddress& address) {
  // A mapped address is IPv4 inside IPv6: ten zero bytes, then FF FF, then the four IPv4 bytes.
  const bool mapped = std::all_of(address.bytes.begin(), address.bytes.begin() + 10, [](auto b) { return b == 0; }) &&
                      address.bytes[10] == 0xFF && address.bytes[11] == 0xFF;
  if (!address.v6 || mapped) return std::nullopt;
  int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in6 any{};
  any.sin6_family = AF_INET6;
  sockaddr_in6 to{};
  to.sin6_family = AF_INET6;
  to.sin6_port = htons(443);
  std::memcpy(&to.sin6_addr, address.bytes.data(), 16);
  sockaddr_in6 local{};
  socklen_t length = sizeof local;
  std::optional<IpAddress> out;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0 &&
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 && local.sin6_family == AF_INET6) {
    IpAddress a{.v6 = true};
    std::memcpy(a.bytes.data(), &local.sin6_addr, 16);
    out = a;
  }
  ::close(fd);
  return out;
}

// Completes the rule before the client is built, because from then on it is shared as const.
asio::awaitable<std::expected<std::shared_ptr<const PreviewFetcher>, std::string>> build_preview_fetcher(
    std::string base_address, OpzioniAnteprime opzioni) {
  QV_CO_TRY(auto verificatore, Verificatore::build(Fiducia{{}, {}, opzioni.radici_di_prova}));
  auto regola = std::make_shared<regole::PreviewAddressRule>();
  regola->exempt = regole::service_exempt_addresses(base_address);
  regola->local_source = opzioni.sonda;
  // No translator answers on most networks: then there is no prefix to learn.
  if (auto risposte = co_await opzioni.risolutore->risolvi(std::string(regole::kNat64DiscoveryName), 0)) {
    std::vector<IpAddress> indirizzi;
    for (const auto& a : *risposte) indirizzi.push_back(ip_of(a.ip));
    regola->nat64 = regole::learn_nat64_prefixes(indirizzi);
  }
  co_return std::make_shared<ClienteAnteprime>(std::move(verificatore), std::move(opzioni), std::move(regola));
}

}  // namespace qv::trasporto
