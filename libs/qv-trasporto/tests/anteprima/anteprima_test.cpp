/*
 * Tests link previews end to end against page servers on loopback, with name lookup, dialling and
 * time under the test's control. Each network test builds a Banco, starts a ServerDiPagine with
 * scripted answers and runs the fetch through corri until it finishes. The results are then set
 * against what the resolver, the connector, the server and the picture converter recorded, so a
 * test shows what was contacted as well as what came back. Made-up names lead to public, private
 * or changing addresses, while real connections go only to 127.0.0.1.
 */
#include "qv/trasporto/anteprima/anteprima.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>

#include <boost/asio/io_context.hpp>
#include <fmt/format.h>

#include "anteprima/pagine_di_prova.hpp"
#include "qv/esecuzione/orologio_virtuale.hpp"
#include "qv/test/temporary_folder.hpp"
#include "qv/test/test_ca.hpp"
#include "support_di_prova.hpp"

namespace qv::trasporto {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using prova::pagina;

// Names as the test decides; every lookup counted.
class RisolutoreDiProva final : public RisolutoreDiNomi {
 public:
  explicit RisolutoreDiProva(std::map<std::string, std::vector<std::string>> nomi) : nomi_(std::move(nomi)) {}
  // The count goes up before the name is searched, so failed lookups are counted too. The lock
  // lasts for the whole body, which is fine because nothing is awaited in it.
  asio::awaitable<std::expected<std::vector<IndirizzoDiRete>, std::string>> risolvi(std::string host,
                                                                                     std::uint16_t porta) const override {
    std::lock_guard lock(mutex_);
    ++ricerche_[host];
    auto it = nomi_.find(host);
    if (it == nomi_.end()) co_return std::unexpected("il nome " + host + " non si risolve");
    // A name given with "|" answers its first list once, then the second one.
    std::vector<IndirizzoDiRete> out;
    bool seconda = false;
    for (const auto& a : it->second) {
      if (a == "|") {
        if (ricerche_[host] > 1) out.clear();
        seconda = true;
        continue;
      }
      if (!seconda || ricerche_[host] > 1) out.push_back({asio::ip::make_address(a), porta});
    }
    co_return out;
  }
  int ricerche(const std::string& host) const {
    std::lock_guard lock(mutex_);
    // A host that was never looked up reads as 0; operator[] inserts the entry, which is why the
    // map is mutable.
    return ricerche_[host];
  }

 private:
  std::map<std::string, std::vector<std::string>> nomi_;
  mutable std::mutex mutex_;
  mutable std::map<std::string, int> ricerche_;
};

// Dials loopback only: a fault in the checks fails the test instead of sending a packet.
class ConnettoreDiProva final : public ConnettoreAnteprime {
 public:
  asio::awaitable<std::expected<void, std::string>> connetti(asio::ip::tcp::socket& socket,
                                                             const IndirizzoDiRete& a) const override {
    {
      // The address is recorded before it is judged, so a forbidden dial also shows in chiamate.
      // The inner scope frees the mutex before the connection is awaited.
      std::lock_guard lock(mutex_);
      chiamate_.push_back(a);
    }
    if (a.ip != asio::ip::make_address("127.0.0.1")) {
      // Marks the test as failed without stopping it; the fetcher just sees a connection error.
      ADD_FAILURE() << "dialled " << a.ip.to_string();
      co_return std::unexpected(std::string("solo loopback"));
    }
    co_return co_await system_connector()->connetti(socket, a);
  }
  std::vector<IndirizzoDiRete> chiamate() const {
    std::lock_guard lock(mutex_);
    return chiamate_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::vector<IndirizzoDiRete> chiamate_;
};

const std::map<std::string, std::vector<std::string>> kNomi = {
    {"pagina.prova", {"127.0.0.1"}},
    {"privato.prova", {"10.0.0.5"}},
    {"misto.prova", {"127.0.0.1", "192.168.7.7"}},
    {"tradotto.prova", {"2a01:4f8:64::a00:5"}},
    {"ipv4only.arpa", {"2a01:4f8:64::c000:aa"}},
    {"cambia.prova", {"127.0.0.1", "|", "10.0.0.9"}},
    {"www.www.prova", {"127.0.0.1"}},
    {"altro.prova", {"127.0.0.1"}},
};

struct Banco {
  asio::io_context ctx;
  // Starts at the present wall time in milliseconds since the epoch, not at zero.
  std::shared_ptr<esecuzione::OrologioVirtuale> orologio = std::make_shared<esecuzione::OrologioVirtuale>(
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count()));
  std::shared_ptr<RisolutoreDiProva> risolutore = std::make_shared<RisolutoreDiProva>(kNomi);
  std::shared_ptr<ConnettoreDiProva> connettore = std::make_shared<ConnettoreDiProva>();
  test::TestCa ca;
  std::shared_ptr<const PreviewFetcher> fetcher;

  Banco() {
    // The lambda has the shape of local_source_address and answers nothing, so the outcome does
    // not depend on the network of the machine running the tests. The last option adds the test
    // CA's certificate, which the https servers below need.
    OpzioniAnteprime opzioni{orologio, risolutore, connettore, [](const regole::IpAddress&) {
                               return std::optional<regole::IpAddress>();
                             }, prova::der_of_pem(ca.cert_pem())};
    // The service's own base on loopback exempts 127.0.0.1, as the test service's would.
    auto f = corri(build_preview_fetcher("https://127.0.0.1:4433", std::move(opzioni)));
    // A constructor cannot use ASSERT macros, so a failed build throws, and GoogleTest reports
    // that as a failed test.
    if (!f) throw std::runtime_error(f.error());
    fetcher = *f;
  }

  // Runs one coroutine to its end before returning, so the tests read as plain sequential code.
  template <class T>
  T corri(asio::awaitable<T> lavoro) {
    // Real I/O silent this long lets the virtual clock move to the next wait.
    return esecuzione::corri(ctx, *orologio, std::move(lavoro), 400ms);
  }
  // Takes the path that yields a page or nothing; get below skips the page parsing and keeps the
  // error text, for tests that must know why a fetch failed.
  std::optional<PreviewPage> pagina(std::string url) { return corri(fetch_preview_page(*fetcher, std::move(url))); }
  std::expected<RispostaAnteprima, std::string> get(std::string url) {
    return corri(fetcher->get(regole::parse_url(url).value(), "text/html", 5s, {}));
  }
};

std::string con_titolo(const std::string& titolo) { return "<html><head><title>" + titolo + "</title></head></html>"; }

// The server sends /r/n on to /r/n-1 and answers /r/0 with a page, so the number in the path is
// the number of redirects to follow.
TEST(AnteprimaPagina, RedirectsUpToFiveEachResolvedOnceAndDialledOnlyToItsAnswer) {
  Banco b;
  prova::ServerDiPagine server([&](const std::string& target) -> std::optional<std::string> {
    // Handled first because these paths hold no number and stoi would throw on them.
    if (target.starts_with("/l")) return pagina(200, con_titolo("Lungo"));
    auto n = std::stoi(target.substr(3));
    if (n == 0) return pagina(200, con_titolo("Arrivo"));
    return pagina(302, "", "text/plain", fmt::format("location: /r/{}\r\n", n - 1));
  });
  const auto base = fmt::format("http://pagina.prova:{}", server.porta());
  auto arrivo = b.pagina(base + "/r/5");
  ASSERT_TRUE(arrivo);
  EXPECT_EQ(arrivo->head.title, "Arrivo");
  EXPECT_EQ(arrivo->final_url, base + "/r/0");
  // Five redirects make six requests, /r/5 down to /r/0, each with its own lookup and its own
  // dial.
  EXPECT_EQ(b.risolutore->ricerche("pagina.prova"), 6);
  ASSERT_EQ(b.connettore->chiamate().size(), 6U);
  for (const auto& c : b.connettore->chiamate()) EXPECT_EQ(c, (IndirizzoDiRete{asio::ip::make_address("127.0.0.1"), server.porta()}));

  // Starting at 6, the sixth request reaches /r/1, whose redirect would be the sixth and is
  // refused, so /r/0 is not asked for.
  EXPECT_EQ(b.get(base + "/r/6"), std::unexpected(std::string("troppi rinvii")));
  EXPECT_FALSE(b.pagina(base + "/r/6"));
  // Six connections for /r/5, six for get on /r/6 and six for pagina on the same address.
  EXPECT_EQ(server.connessioni(), 6 + 6 + 6);

  // An address of 2,000 bytes is fetched; one more byte and nothing is looked up or dialled.
  auto lungo = base + "/l" + std::string(2000 - base.size() - 2, 'a');
  // The path's length is worked out from base.size() because the port may have a varying number of
  // digits.
  EXPECT_TRUE(b.pagina(lungo));
  EXPECT_FALSE(b.pagina(lungo + "a"));
  EXPECT_EQ(server.connessioni(), 6 + 6 + 6 + 1);
  EXPECT_EQ(b.risolutore->ricerche("pagina.prova"), 6 + 6 + 6 + 1);
}

TEST(AnteprimaPagina, RefusedTargetsAreNeverDialled) {
  Banco b;
  // The handler reads this by reference, so each case below sets the redirect target just before
  // its fetch.
  std::string verso;
  prova::ServerDiPagine server([&](const std::string&) -> std::optional<std::string> {
    return pagina(301, "", "text/plain", "location: " + verso + "\r\n");
  });
  const auto porta = server.porta();
  // The first three targets are refused after the lookup and the error names the offending
  // address; the last three are refused from the URL alone, with a message about the redirect.
  const std::vector<std::pair<std::string, std::string>> casi = {
      {fmt::format("http://privato.prova:{}/", porta), "10.0.0.5 non e un indirizzo pubblico, o e della rete di casa"},
      {fmt::format("http://misto.prova:{}/", porta), "192.168.7.7 non e un indirizzo pubblico, o e della rete di casa"},
      {"http://tradotto.prova/", "2a01:4f8:64::a00:5 non e un indirizzo pubblico, o e della rete di casa"},
      {"http://192.168.1.1/", "rinvio verso un indirizzo che non e pubblico"},
      {"http://[::1]:80/", "rinvio verso un indirizzo che non e pubblico"},
      {"file:///etc/passwd", "rinvio verso un indirizzo che non e pubblico"},
  };
  for (const auto& [destinazione, errore] : casi) {
    verso = destinazione;
    const auto prima = b.connettore->chiamate().size();
    EXPECT_EQ(b.get(fmt::format("http://pagina.prova:{}/", porta)), std::unexpected(errore)) << destinazione;
    // The one new dial is for pagina.prova itself; the redirect target adds none.
    EXPECT_EQ(b.connettore->chiamate().size(), prima + 1) << destinazione;
  }
  // Refused before the lookup: a literal, or a name for which nothing is ever dialled.
  EXPECT_FALSE(b.pagina("http://10.1.2.3/"));
  EXPECT_FALSE(b.pagina("http://0x7f000002/"));
  EXPECT_FALSE(b.pagina("http://privato.prova/"));
  // Still one dial for each redirect case, so the three direct fetches above added none.
  EXPECT_EQ(b.connettore->chiamate().size(), casi.size());
}

// A name that first answers an allowed address and then a refused one: the second
// connection looks it up again and is refused, and only the first answer is ever dialled.
TEST(AnteprimaPagina, EachConnectionJudgesItsOwnLookup) {
  Banco b;
  prova::ServerDiPagine server([&](const std::string& target) -> std::optional<std::string> {
    // The redirect keeps host and port, so only a fresh lookup can make the second connection
    // differ from the first.
    if (target == "/prima") return pagina(307, "", "text/plain", "location: /dopo\r\n");
    return pagina(200, con_titolo("Dopo"));
  });
  const auto base = fmt::format("http://cambia.prova:{}", server.porta());
  EXPECT_EQ(b.get(base + "/prima"), std::unexpected(std::string("10.0.0.9 non e un indirizzo pubblico, o e della rete di casa")));
  EXPECT_EQ(b.risolutore->ricerche("cambia.prova"), 2);
  EXPECT_EQ(b.connettore->chiamate(), (std::vector<IndirizzoDiRete>{{asio::ip::make_address("127.0.0.1"), server.porta()}}));
  EXPECT_EQ(server.connessioni(), 1);
}

TEST(AnteprimaPagina, TypesCutsAndBrokenBodies) {
  Banco b;
  test::TestCa& ca = b.ca;
  auto certificato = ca.issue(test::LeafRequest({"pagina.prova"}));
  // Long enough that the description's tag in /lunga straddles byte 524,288 and so cannot be read
  // whole.
  const std::string filler(524280 - 16, ' ');
  // Sizes matter here. /esatta is 21 bytes of title, 524,234 spaces and a 33-byte tag, 524,288 in
  // all, so its description ends on the last byte and is still read. /rotta announces 100,000
  // bytes and stops early. In /rotta-a-pezzi the first chunk is hex 14, the 20 bytes of the title,
  // and the closing chunk is absent.
  std::map<std::string, std::string> pagine = {
      {"/xhtml", pagina(203, con_titolo("X"), "application/xhtml+xml")},
      {"/maiuscole", pagina(299, con_titolo("caff\xe8"), "Text/HTML; charset=ISO-8859-1")},
      {"/xml", pagina(200, con_titolo("X"), "application/xml")},
      {"/testo", pagina(200, con_titolo("X"), "text/plain")},
      {"/senza-tipo", "HTTP/1.1 200 X\r\ncontent-length: 30\r\n\r\n" + con_titolo("X").substr(0, 30)},
      {"/stato", pagina(404, con_titolo("X"))},
      {"/vuota", pagina(200, "<title> </title>")},
      {"/rotta", "HTTP/1.1 200 X\r\ncontent-type: text/html\r\ncontent-length: 100000\r\n\r\n<title>Rotta</title><p>"},
      {"/rotta-a-pezzi", "HTTP/1.1 200 X\r\ncontent-type: text/html\r\ntransfer-encoding: chunked\r\n\r\n"
                         "14\r\n<title>Pezzi</title>\r\n5\r\n<p>ab"},
      // The description's tag starts 8 bytes before the cut and is cut off with it.
      {"/lunga", pagina(200, "<title>Lunga</title>" + filler + "<meta name=description content=fuori>" + std::string(80000, 'x'))},
      {"/esatta", pagina(200, "<title>Esatta</title>" + std::string(524287 - 21 - 32, ' ') + "<meta name=description content=d>")},
  };
  auto risponditore = [&](const std::string& target) -> std::optional<std::string> { return pagine.at(target); };
  prova::ServerDiPagine http(risponditore);
  // Same pages over TLS, with a certificate issued for pagina.prova alone.
  prova::ServerDiPagine https(risponditore, &certificato);
  const auto h = fmt::format("http://pagina.prova:{}", http.porta());

  struct Caso {
    std::string target;
    // Empty means that no page at all is expected, not a page without a title.
    std::optional<std::string> titolo;
    std::string descrizione;
  };
  // Statuses 203 and 299 pass while 404 does not, and a title of one blank gives no page. In
  // /maiuscole the byte e8 becomes U+FFFD although the header declares ISO-8859-1, so the declared
  // charset is not applied. Broken bodies still yield the title that arrived before the break.
  const std::vector<Caso> casi = {
      {"/xhtml", "X", ""}, {"/maiuscole", "caff\uFFFD", ""}, {"/xml", {}, ""}, {"/testo", {}, ""},
      {"/senza-tipo", {}, ""}, {"/stato", {}, ""}, {"/vuota", {}, ""}, {"/rotta", "Rotta", ""},
      {"/rotta-a-pezzi", "Pezzi", ""}, {"/lunga", "Lunga", ""}, {"/esatta", "Esatta", "d"},
  };
  for (const auto& c : casi) {
    auto p = b.pagina(h + c.target);
    EXPECT_EQ(p.has_value(), c.titolo.has_value()) << c.target;
    // Both are tested so that a mismatch, already reported above, does not dereference an empty
    // optional.
    if (p && c.titolo) {
      EXPECT_EQ(p->head.title, *c.titolo) << c.target;
      EXPECT_EQ(p->head.description, c.descrizione) << c.target;
    }
  }
  auto sicura = b.pagina(fmt::format("https://pagina.prova:{}/xhtml", https.porta()));
  ASSERT_TRUE(sicura);
  EXPECT_EQ(sicura->final_url, fmt::format("https://pagina.prova:{}/xhtml", https.porta()));
  // The name the certificate does not carry fails the handshake.
  EXPECT_FALSE(b.pagina(fmt::format("https://127.0.0.1:{}/xhtml", https.porta())));
}

TEST(AnteprimaPagina, TheWholeExchangeEndsAtFiveSeconds) {
  Banco b;
  // The handler gives no answer, so only the time limit can end the fetch.
  prova::ServerDiPagine server([](const std::string&) -> std::optional<std::string> { return std::nullopt; });
  const auto inizio = b.orologio->adesso();
  EXPECT_FALSE(b.pagina(fmt::format("http://pagina.prova:{}/", server.porta())));
  // Exact equality works because the virtual clock jumps to the next wait; real time would
  // overshoot a little.
  EXPECT_EQ(b.orologio->adesso() - inizio, 5s);
}

// Stands in for picture conversion and keeps the first 8 bytes of each body it is given, so
// convertite shows which pictures were read and in what order. The converter holds this object's
// address, so the Foto must outlive the fetch.
struct Foto {
  std::vector<std::string> convertite;
  ConvertitoreFoto converti() {
    return [this](Bytes corpo) -> asio::awaitable<std::optional<Bytes>> {
      std::string testo(corpo.begin(), corpo.end());
      convertite.push_back(testo.substr(0, 8));
      // Bodies that do not start with BUONA count as undecodable, and the fetch goes on to the
      // next candidate.
      if (!testo.starts_with("BUONA")) co_return std::nullopt;
      // Fixed bytes unlike any served body, so a result of JPG proves that the converter's output
      // was returned.
      co_return Bytes{'J', 'P', 'G'};
    };
  }
};

TEST(AnteprimaFoto, AttemptsBudgetAndOrder) {
  Banco b;
  const std::string cinque_mib(5 * 1024 * 1024, 'c');
  std::map<std::string, std::string> risposte = {
      {"/cattiva", pagina(200, "CATTIVA1" + cinque_mib, "image/png")},
      {"/grande", pagina(200, "BUONA" + std::string(4 * 1024 * 1024, 'g'), "image/png")},
      {"/buona", pagina(200, "BUONA", "Image/PNG")},
      {"/svg", pagina(200, "BUONA", "image/svg+xml")},
      {"/vuota", pagina(200, "", "image/png")},
      {"/rotta", "HTTP/1.1 200 X\r\ncontent-type: image/png\r\ncontent-length: 900\r\n\r\nBUONA"},
  };
  prova::ServerDiPagine server([&](const std::string& t) -> std::optional<std::string> { return risposte.at(t); });
  const auto base = fmt::format("http://pagina.prova:{}/pagina", server.porta());
  // Candidates are resolved against the page address in base, so a bare path such as /svg leads
  // back to this server.
  auto prova_foto = [&](std::vector<std::string> candidati, Foto& foto) {
    return b.corri(fetch_preview_image(*b.fetcher, *b.orologio, base, std::move(candidati), foto.converti()));
  };

  // Three attempts spent on a refused type, an empty body and a broken one: the fourth waits.
  Foto prima;
  EXPECT_EQ(prova_foto({"/svg", "/vuota", "/rotta", "/buona"}, prima), std::nullopt);
  // None of the three failures got as far as the converter.
  EXPECT_TRUE(prima.convertite.empty());

  Foto seconda;
  // The two odd schemes and the private address use up no attempts: if all three did, /buona would
  // not be reached. Only /svg and /buona count here.
  EXPECT_EQ(prova_foto({"data:image/png,x", "javascript:x", "http://10.0.0.1/x", "/svg", "/buona"}, seconda),
            (Bytes{'J', 'P', 'G'}));
  EXPECT_EQ(seconda.convertite, std::vector<std::string>{"BUONA"});

  // Five MiB rejected leave three: the next picture, declaring four, is not read at all.
  Foto terza;
  EXPECT_EQ(prova_foto({"/cattiva", "/grande", "/buona"}, terza), (Bytes{'J', 'P', 'G'}));
  // Had /grande been read, its first 8 bytes, BUONAggg, would appear between these two.
  EXPECT_EQ(terza.convertite, (std::vector<std::string>{"CATTIVA1", "BUONA"}));
}

TEST(AnteprimaFoto, HttpsFirst) {
  Banco b;
  auto certificato = b.ca.issue(test::LeafRequest({"pagina.prova"}));
  auto foto = [](const std::string& target) -> std::optional<std::string> {
    // The suffix tells the two servers apart, and both bodies fit in the 8 bytes that Foto keeps.
    return pagina(200, target == "/foto-s" ? "BUONA-s" : "BUONA-h", "image/png");
  };
  prova::ServerDiPagine http(foto);
  prova::ServerDiPagine https(foto, &certificato);
  Foto scelta;
  // The http picture is listed first on purpose, so choosing the other one cannot be due to list
  // order.
  const std::vector<std::string> candidati = {fmt::format("http://pagina.prova:{}/foto-h", http.porta()),
                                              fmt::format("https://pagina.prova:{}/foto-s", https.porta())};
  EXPECT_TRUE(b.corri(fetch_preview_image(*b.fetcher, *b.orologio, "http://pagina.prova/", candidati, scelta.converti())));
  EXPECT_EQ(scelta.convertite, std::vector<std::string>{"BUONA-s"});
  // Once the https picture converts, the http one is not even tried.
  EXPECT_EQ(http.connessioni(), 0);
}

TEST(AnteprimaFoto, SixSecondsEachTenInAll) {
  Banco b;
  prova::ServerDiPagine server([](const std::string&) -> std::optional<std::string> { return std::nullopt; });
  const auto base = fmt::format("http://pagina.prova:{}/", server.porta());
  Foto foto;
  const auto inizio = b.orologio->adesso();
  EXPECT_EQ(b.corri(fetch_preview_image(*b.fetcher, *b.orologio, base, {"/a", "/b", "/c"}, foto.converti())),
            std::nullopt);
  // The first candidate uses its full 6 seconds, the second gets the 4 that remain of the 10, and
  // the third is not started, hence the two connections below.
  EXPECT_EQ(b.orologio->adesso() - inizio, 10s);
  EXPECT_EQ(server.connessioni(), 2);
}

// The probe sends nothing and asks only about IPv6 destinations; toward loopback the system
// answers loopback, or nothing on a machine without IPv6.
TEST(AnteprimaSonda, LocalSourceAddress) {
  auto ip = [](const char* t) { return regole::IpAddress::parse(t).value(); };
  EXPECT_EQ(local_source_address(ip("127.0.0.1")), std::nullopt);
  // An IPv4 address written in IPv6 form is treated as IPv4, so it gets no answer either.
  EXPECT_EQ(local_source_address(ip("::ffff:127.0.0.1")), std::nullopt);
  auto verso_loopback = local_source_address(ip("::1"));
  if (verso_loopback) {
    EXPECT_EQ(*verso_loopback, ip("::1"));
  }
}

// The card names the host the user wrote; the picture is resolved against the page that
// answered and written to the caller's path, or left out when the path cannot be written.
TEST(AnteprimaScheda, BothStagesAndThePictureFile) {
  Banco b;
  // Declared before the server because the handler captures it by reference; it gets its value
  // once the server has a port and before the first request.
  std::uint16_t porta = 0;
  prova::ServerDiPagine server([&](const std::string& target) -> std::optional<std::string> {
    // Leads to another host name on the same server, so the card's host and the base for the
    // picture differ.
    if (target == "/rinvia") return pagina(302, "", "text/plain", fmt::format("location: http://altro.prova:{}/p\r\n", porta));
    if (target == "/p")
      return pagina(200, "<meta property=og:image content=/foto><meta name=description content=Descr><title>Card</title>");
    if (target == "/foto") return pagina(200, "BUONA", "image/jpeg");
    return std::nullopt;
  });
  porta = server.porta();
  qv::test::TemporaryFolder cartella;
  Foto foto;
  auto scheda = b.corri(build_link_preview(*b.fetcher, *b.orologio, fmt::format("http://www.www.prova:{}/rinvia", porta),
                                           cartella.path / "foto.jpg", foto.converti()));
  EXPECT_EQ(scheda, (FetchedLinkPreview{"Card", "Descr", "prova", true}));
  std::ifstream scritta(cartella.path / "foto.jpg", std::ios::binary);
  // The file holds what the converter returned, not the bytes the server sent.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(scritta), {}), "JPG");

  // The folder sparita does not exist, so the write fails; the card keeps its text and only the
  // picture flag turns false.
  auto senza = b.corri(build_link_preview(*b.fetcher, *b.orologio, fmt::format("http://altro.prova:{}/p", porta),
                                          cartella.path / "sparita" / "foto.jpg", foto.converti()));
  EXPECT_EQ(senza, (FetchedLinkPreview{"Card", "Descr", "altro.prova", false}));
  // When the page itself is refused there is no card at all, unlike a picture that fails.
  EXPECT_EQ(b.corri(build_link_preview(*b.fetcher, *b.orologio, "http://10.0.0.1/", cartella.path / "x", foto.converti())),
            std::nullopt);
}

}  // namespace
}  // namespace qv::trasporto
