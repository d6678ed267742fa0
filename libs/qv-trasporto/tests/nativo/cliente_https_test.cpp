/*
 * These tests run the native HTTPS client against a real TLS server on the loopback interface,
 * with timeouts measured on a virtual clock. The first group checks which certificates are
 * accepted for pinned and unpinned names. The second checks body limits, header filtering,
 * deadlines and connection reuse. Each test starts a server, builds a request for its port, sends
 * it through the exchange helper and inspects either the response or the transport error.
 */
#include "qv/trasporto/nativo/cliente.hpp"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <fmt/format.h>

#include "qv/esecuzione/orologio_virtuale.hpp"
#include "qv/test/test_ca.hpp"
#include "server_di_prova.hpp"
#include "support_di_prova.hpp"

namespace qv::trasporto {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using prova::risposta;

Key32 key_of(const std::array<std::uint8_t, 32>& a) {
  Key32 k;
  std::copy(a.begin(), a.end(), k.begin());
  return k;
}

// A client trusting `chat.example` with the given delegated keys, on a virtual clock.
struct Scambio {
  asio::io_context ctx;
  // The clock starts at the real time in milliseconds since the epoch, not at zero, and the tests
  // measure elapsed time as differences from there.
  std::shared_ptr<esecuzione::OrologioVirtuale> orologio = std::make_shared<esecuzione::OrologioVirtuale>(
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count()));
  std::shared_ptr<ClienteHttp> cliente;

  explicit Scambio(Fiducia fiducia) {
    auto c = new_https_client(std::move(fiducia), orologio, std::make_shared<prova::RisolutoreLocale>());
    // A constructor cannot return the error, and going on would leave a null client for the first
    // request to dereference.
    if (!c) throw std::runtime_error(c.error());
    cliente = *c;
  }

  std::expected<NativeResponse, TransportError> invia(NativeRequest r) {
    // Runs the request coroutine to its end on this context, so a test can treat the exchange as
    // an ordinary blocking call.
    return esecuzione::corri(ctx, *orologio, cliente->native_request(std::move(r)), 50ms);
  }
};

NativeRequest get(std::string url) {
  NativeRequest r;
  r.url = std::move(url);
  return r;
}

// The comparison is exact, so callers pass lower-case names: a header sent as "X-Buono" is found
// as "x-buono". The pointer leads into the response and is valid only while that response lives.
const std::string* header(const NativeResponse& r, std::string_view name) {
  for (const auto& [k, v] : r.headers) {
    if (k == name) return &v;
  }
  return nullptr;
}

struct TrustTest : ::testing::Test {
  test::TestCa ca;
  test::TestCa estraneo{"altra CA"};
};

// The certificate ran out an hour ago, names altro.example and has no trusted root behind it. For
// a pinned name the match of the public key hash is enough, so the call must still succeed.
TEST_F(TrustTest, APinnedNameWithADelegatedKeyPassesThoughExpiredAndNamingAnotherHost) {
  auto leaf = ca.issue(test::LeafRequest({"altro.example"}).valid(-7200s, -3600s));
  prova::ServerDiProva server(leaf, [](const auto&) { return risposta(200, "ciao"); });
  Scambio s(Fiducia{{"chat.example"}, {key_of(leaf.spki_sha256)}, {}});
  auto r = s.invia(get(fmt::format("https://chat.example:{}/v1/health", server.porta())));
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(std::string(r->body.begin(), r->body.end()), "ciao");
}

// Both certificates carry the right name and come from the same CA, but the client is given the
// key hash of the one the server does not present.
TEST_F(TrustTest, APinnedNameWhoseKeyIsNotDelegatedIsRefusedThroughTheCauseChain) {
  auto leaf = ca.issue(test::LeafRequest({"chat.example"}));
  auto altra = ca.issue(test::LeafRequest({"chat.example"}));
  prova::ServerDiProva server(leaf, [](const auto&) { return risposta(200, ""); });
  // The CA is even a trusted root: the standard check would pass, the pin does not.
  Scambio s(Fiducia{{"chat.example"}, {key_of(altra.spki_sha256)}, prova::der_of_pem(ca.cert_pem())});
  auto r = s.invia(get(fmt::format("https://chat.example:{}/", server.porta())));
  ASSERT_FALSE(r);
  // The precise reason has to reach the caller; a general Failed error would not compare equal.
  EXPECT_EQ(r.error(), TransportError::key_not_delegated());
  EXPECT_EQ(r.error().text(), "la macchina non ha presentato una chiave delegata");
}

// web.example is not among the pinned names, so its certificate has to chain to a trusted root.
TEST_F(TrustTest, AnUnpinnedNameGoesThroughTheStandardCheck) {
  auto leaf = estraneo.issue(test::LeafRequest({"web.example"}));
  prova::ServerDiProva server(leaf, [](const auto&) { return risposta(200, ""); });
  {
    // The server's key is on the delegated list here, but that list does not help an unpinned
    // name. The only root given is not the issuer, so the call fails.
    Scambio s(Fiducia{{"chat.example"}, {key_of(leaf.spki_sha256)}, prova::der_of_pem(ca.cert_pem())});
    auto r = s.invia(get(fmt::format("https://web.example:{}/", server.porta())));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, TransportError::Kind::Failed);
  }
  // Now the issuer is the trusted root and no key is delegated: the chain alone is enough.
  Scambio s(Fiducia{{"chat.example"}, {}, prova::der_of_pem(estraneo.cert_pem())});
  auto r = s.invia(get(fmt::format("https://web.example:{}/", server.porta())));
  EXPECT_TRUE(r) << r.error().text();
}

struct TransportTest : ::testing::Test {
  test::TestCa ca;
  // Declaration order matters in this fixture: the certificate is issued by the CA above it, and
  // the client below pins this certificate's key hash.
  test::IssuedCert leaf = ca.issue(test::LeafRequest({"chat.example"}));
  Scambio s{Fiducia{{"chat.example"}, {key_of(leaf.spki_sha256)}, {}}};

  std::string url(const prova::ServerDiProva& server, std::string_view path = "/") {
    return fmt::format("https://chat.example:{}{}", server.porta(), path);
  }
};

// A 404 or 503 comes back as a response, not as a TransportError, and the body, which echoes the
// path, must arrive whole.
TEST_F(TransportTest, AnErrorStatusIsAnAnswerWithItsBody) {
  prova::ServerDiProva server(leaf, [](const prova::RichiestaRicevuta& r) {
    return risposta(r.target == "/a" ? 404 : 503, "no: " + r.target);
  });
  for (auto [path, status] : {std::pair{"/a", 404}, std::pair{"/b", 503}}) {
    auto r = s.invia(get(url(server, path)));
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->status, status);
    EXPECT_EQ(std::string(r->body.begin(), r->body.end()), std::string("no: ") + path);
  }
}

// The limit is 10 bytes, tried with content-length and with chunked framing. Chunk sizes are
// hexadecimal, so "a" announces 10 bytes and passes, while "b" announces 11 and is refused.
TEST_F(TransportTest, TheBodyLimitTakesExactlyTheLimitAndRefusesOneByteMore) {
  struct Caso {
    std::string risposta;
    bool passa;
  };
  const std::string dieci(10, 'x');
  const std::string undici(11, 'x');
  std::vector<Caso> casi{
      {risposta(200, dieci), true},
      {risposta(200, undici), false},
      // One chunk that carries the whole body, the byte too many included.
      {"HTTP/1.1 200 X\r\ntransfer-encoding: chunked\r\n\r\na\r\n" + dieci + "\r\n0\r\n\r\n", true},
      {"HTTP/1.1 200 X\r\ntransfer-encoding: chunked\r\n\r\nb\r\n" + undici + "\r\n0\r\n\r\n", false},
  };
  for (const auto& c : casi) {
    prova::ServerDiProva server(leaf, [&](const auto&) { return c.risposta; });
    auto r = get(url(server));
    r.max_body = 10;
    auto esito = s.invia(std::move(r));
    if (c.passa) {
      ASSERT_TRUE(esito) << esito.error().text();
      EXPECT_EQ(esito->body.size(), 10u);
    } else {
      EXPECT_EQ(esito, std::unexpected(TransportError::too_large()));
    }
  }
}

// Tab and "~" (0x7E) are kept, while the two UTF-8 bytes of the accented letter cause that header
// to be dropped. The response still succeeds, and the header after the dropped one survives.
TEST_F(TransportTest, HeaderValuesWithBytesOutsideThePrintableRangeAreDropped) {
  prova::ServerDiProva server(leaf, [](const auto&) {
    return risposta(200, "", "X-Buono: a\tb ~\r\nX-Accento: caff\xC3\xA8\r\nX-Altro: 1\r\n");
  });
  auto r = s.invia(get(url(server)));
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_NE(header(*r, "x-buono"), nullptr);
  EXPECT_EQ(*header(*r, "x-buono"), "a\tb ~");
  EXPECT_EQ(header(*r, "x-accento"), nullptr);
  EXPECT_NE(header(*r, "x-altro"), nullptr);
}

TEST_F(TransportTest, AHeadDeadlineOfOneAndAHalfSecondsIsHonoured) {
  // Returning nullopt makes the server read the request and then stay silent, so the wait for the
  // response head is what runs out.
  prova::ServerDiProva server(leaf, [](const auto&) { return std::nullopt; });
  auto r = get(url(server));
  r.head_deadline = 1500ms;
  auto inizio = s.orologio->adesso();
  auto esito = s.invia(std::move(r));
  // The text gives the limit in milliseconds, so 1500 shows that the half second was not rounded
  // away.
  EXPECT_EQ(esito, std::unexpected(TransportError::failed("nessuna risposta entro 1500 millisecondi")));
  EXPECT_EQ(s.orologio->adesso() - inizio, 1500ms);
}

TEST_F(TransportTest, AConnectionThatNeverCompletesItsHandshakeEndsAtTheConnectionLimit) {
  // Listening but never accepting: the kernel completes the connection, nobody answers the hello.
  asio::ip::tcp::acceptor muto(s.ctx, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  auto r = get(fmt::format("https://chat.example:{}/v2/guasti", muto.local_endpoint().port()));
  // The connection limit is shorter than the whole-request limit and must fire first, at 12
  // seconds and not 30. TCP is already connected by then, so the limit has to cover the TLS
  // handshake too.
  r.connect_timeout = 12s;
  r.timeout = 30s;
  auto inizio = s.orologio->adesso();
  auto esito = s.invia(std::move(r));
  EXPECT_EQ(esito, std::unexpected(TransportError::failed("nessuna connessione entro 12000 millisecondi")));
  EXPECT_EQ(s.orologio->adesso() - inizio, 12s);
}

TEST_F(TransportTest, AnInvalidHeaderFailsTheCallBeforeAnythingIsSent) {
  prova::ServerDiProva server(leaf, [](const auto&) { return risposta(200, ""); });
  // A line break in a value would start a second header, a space is not allowed in a name, and
  // 0x7F is a control character.
  for (auto [nome, valore] : {std::pair{"x-a", "riga\r\nX-B: 1"}, std::pair{"x a", "v"}, std::pair{"x-c", "\x7f"}}) {
    auto r = get(url(server));
    r.headers.emplace_back(nome, valore);
    auto esito = s.invia(std::move(r));
    ASSERT_FALSE(esito);
    EXPECT_EQ(esito.error().kind, TransportError::Kind::Failed);
  }
  // No connection was accepted, so the headers are checked before the client dials.
  EXPECT_EQ(server.connessioni(), 0);
}

// The server echoes each body, so every answer can be matched to its own request. Three POSTs with
// the bodies "0", "1" and "2" must leave the connection count at 1.
TEST_F(TransportTest, OneKeepAliveConnectionCarriesTheRequestsInTurn) {
  prova::ServerDiProva server(leaf, [](const prova::RichiestaRicevuta& r) { return risposta(200, r.corpo); });
  for (int i = 0; i < 3; ++i) {
    auto r = get(url(server, "/v1/keys"));
    r.method = HttpMethod::Post;
    auto corpo = std::to_string(i);
    r.body = Bytes(corpo.begin(), corpo.end());
    auto esito = s.invia(std::move(r));
    ASSERT_TRUE(esito) << esito.error().text();
    EXPECT_EQ(std::string(esito->body.begin(), esito->body.end()), corpo);
  }
  EXPECT_EQ(server.connessioni(), 1);
}

}  // namespace
}  // namespace qv::trasporto
