// Learning the address a direct file's socket is seen under: the URLs taken, the servers chosen,
// the requests and answers on a virtual clock, then the real gathering against the test
// service's STUN server and against one that never answers.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "diretto/riflesso.hpp"
#include "qv/canale/sdp.hpp"
#include "qv/servizio/turn.hpp"

namespace qv::client::test {
namespace {

using canale::Indirizzo;
using canale::Istante;
using std::chrono::milliseconds;

Indirizzo ip(std::string_view text, std::uint16_t porta) { return *Indirizzo::from_ip_text(text, porta); }

TEST(UrlStun, TheHostAndPortOfAUsableUrlAndNothingOfTheOthers) {
  const struct {
    std::string_view url;
    std::optional<ServerStun> atteso;
  } casi[] = {
      {"stun:127.0.0.1:3479", ServerStun{"127.0.0.1", 3479}},
      {"  STUN:stun.example.org  ", ServerStun{"stun.example.org", 3478}},
      {"stun:stun.example.org:3480?transport=udp", ServerStun{"stun.example.org", 3480}},
      {"stun://stun.example.org:+99", ServerStun{"stun.example.org", 99}},
      {"stun:[2001:db8::1]:5349", ServerStun{"2001:db8::1", 5349}},
      {"stun:[::1]", ServerStun{"::1", 3478}},
      {"stun:stun.example.org:65535", ServerStun{"stun.example.org", 65535}},
      {"stun:stun.example.org:65536", std::nullopt},
      {"stun:stun.example.org:123456", std::nullopt},
      {"stun:stun.example.org:", std::nullopt},
      {"stun:stun.example.org:34x", std::nullopt},
      {"stun:2001:db8::1", std::nullopt},
      {"stun:[not-an-address]:3478", std::nullopt},
      {"stun:[::1]3478", std::nullopt},
      {"stun:", std::nullopt},
      {"stuns:stun.example.org", std::nullopt},
      {"turn:127.0.0.1:3478", std::nullopt},
      {"127.0.0.1:3478", std::nullopt},
  };
  for (const auto& c : casi) EXPECT_EQ(parse_stun_url(c.url), c.atteso) << c.url;
}

TEST(ServerStunScelti, TheFirstTwoOfTheLocalFamilyInTheirOrder) {
  const std::vector<Indirizzo> risolti{ip("::1", 1), ip("192.0.2.1", 2), ip("2001:db8::2", 3), ip("192.0.2.3", 4),
                                       ip("192.0.2.5", 5)};
  EXPECT_EQ(choose_stun_servers(risolti, false), (std::vector<Indirizzo>{ip("192.0.2.1", 2), ip("192.0.2.3", 4)}));
  EXPECT_EQ(choose_stun_servers(risolti, true), (std::vector<Indirizzo>{ip("::1", 1), ip("2001:db8::2", 3)}));
  // An IPv6 literal alone, and a local IPv4 address: nobody to ask.
  EXPECT_TRUE(choose_stun_servers({ip("2001:db8::1", 3478)}, false).empty());
}

const canale::TransazioneStun kTransazione{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
const Indirizzo kLocale = ip("192.0.2.10", 40000);
const Indirizzo kPrimo = ip("192.0.2.1", 3478);
const Indirizzo kSecondo = ip("192.0.2.2", 3478);

TEST(ChiestaRiflessa, AServerThatNeverAnswersIsAskedFiveTimesInTheWait) {
  ChiestaRiflessa chiesta({kPrimo, kSecondo}, kTransazione, kLocale);
  std::vector<std::pair<Istante, Indirizzo>> mandati;
  // The gathering's pace: one look every 2 ms, the socket's receive wait, for 500 ms.
  for (Istante t{0}; t < Istante{500}; t += Istante{2}) {
    for (const auto& a : chiesta.due(t)) mandati.emplace_back(t, a);
  }
  std::vector<std::pair<Istante, Indirizzo>> attesi;
  for (const int t : {0, 100, 200, 300, 400}) {
    attesi.emplace_back(Istante{t}, kPrimo);
    attesi.emplace_back(Istante{t}, kSecondo);
  }
  EXPECT_EQ(mandati, attesi);
  // The request: a 20-byte Binding request of the one transaction.
  const auto richiesta = canale::parse_stun(chiesta.request());
  ASSERT_TRUE(richiesta);
  EXPECT_EQ(chiesta.request().size(), 20U);
  EXPECT_EQ(richiesta->metodo, canale::kMetodoBinding);
  EXPECT_EQ(richiesta->classe, canale::ClasseStun::richiesta);
  EXPECT_EQ(richiesta->transazione, kTransazione);
}

Bytes risposta(canale::ClasseStun classe, const canale::TransazioneStun& t, std::optional<Indirizzo> mappato) {
  canale::CostruttoreStun b(canale::kMetodoBinding, classe, t);
  if (mappato) b.add_xor_address(canale::attributo_stun::kXorMappedAddress, *mappato);
  return b.finish();
}

TEST(ChiestaRiflessa, OnlyOurTransactionsSuccessFromAChosenServerEndsIt) {
  using F = ChiestaRiflessa::Fine;
  const auto fuori = ip("203.0.113.7", 51000);
  canale::TransazioneStun altra = kTransazione;
  altra[11] ^= 1;
  const auto solo_mapped = [] {
    canale::CostruttoreStun b(canale::kMetodoBinding, canale::ClasseStun::successo, kTransazione);
    // The older attribute, which a server behind a rewriting router would have changed.
    const std::uint8_t v4[] = {0, 1, 0xC6, 0x33, 203, 0, 113, 7};
    b.add(canale::attributo_stun::kMappedAddress, v4);
    return b.finish();
  }();
  const struct {
    std::string_view caso;
    Bytes datagramma;
    Indirizzo da;
    std::optional<F> atteso;
  } casi[] = {
      {"our answer from the second server", risposta(canale::ClasseStun::successo, kTransazione, fuori), kSecondo,
       F{fuori}},
      {"from a server not chosen", risposta(canale::ClasseStun::successo, kTransazione, fuori), ip("192.0.2.9", 3478),
       std::nullopt},
      {"from a chosen address on another port", risposta(canale::ClasseStun::successo, kTransazione, fuori),
       ip("192.0.2.1", 3479), std::nullopt},
      {"another transaction", risposta(canale::ClasseStun::successo, altra, fuori), kPrimo, std::nullopt},
      {"an error answer", risposta(canale::ClasseStun::errore, kTransazione, fuori), kPrimo, std::nullopt},
      {"a request", risposta(canale::ClasseStun::richiesta, kTransazione, fuori), kPrimo, std::nullopt},
      {"no XOR-MAPPED-ADDRESS", solo_mapped, kPrimo, std::nullopt},
      {"not STUN", Bytes{0x16, 0xFE, 0xFD, 0, 0}, kPrimo, std::nullopt},
      {"mapped port 0", risposta(canale::ClasseStun::successo, kTransazione, ip("203.0.113.7", 0)), kPrimo, F{}},
      {"mapped to the other family", risposta(canale::ClasseStun::successo, kTransazione, ip("2001:db8::7", 51000)),
       kPrimo, F{}},
      {"mapped to no address", risposta(canale::ClasseStun::successo, kTransazione, ip("0.0.0.0", 51000)), kPrimo,
       F{}},
  };
  const ChiestaRiflessa chiesta({kPrimo, kSecondo}, kTransazione, kLocale);
  for (const auto& c : casi) {
    const auto fine = chiesta.take(c.datagramma, c.da);
    ASSERT_EQ(fine.has_value(), c.atteso.has_value()) << c.caso;
    if (fine) {
      EXPECT_EQ(fine->mappato, c.atteso->mappato) << c.caso;
    }
  }
}

// A UDP socket on loopback that takes every request and answers none.
class ServerMuto {
 public:
  ServerMuto() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
    socklen_t n = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    porta_ = ntohs(a.sin_port);
  }
  ~ServerMuto() { ::close(fd_); }
  ServerMuto(const ServerMuto&) = delete;
  ServerMuto& operator=(const ServerMuto&) = delete;

  std::string url() const { return "stun:127.0.0.1:" + std::to_string(porta_); }
  // What it has been sent so far.
  std::vector<Bytes> received() {
    std::vector<Bytes> out;
    pollfd p{fd_, POLLIN, 0};
    while (::poll(&p, 1, 0) == 1) {
      Bytes b(1500);
      const auto n = ::recv(fd_, b.data(), b.size(), 0);
      if (n < 0) break;
      b.resize(static_cast<std::size_t>(n));
      out.push_back(std::move(b));
    }
    return out;
  }

 private:
  int fd_;
  std::uint16_t porta_ = 0;
};

struct RaccoltaVera : testing::Test {
  CanaleFileDiretto mio = [] {
    auto c = CanaleFileDiretto::open_channel_context(ip("127.0.0.1", 0));
    EXPECT_TRUE(c);
    EXPECT_TRUE(c->add_host_candidate());
    return std::move(*c);
  }();

  // The offer's server-reflexive candidates.
  std::vector<canale::Candidato> riflessi() {
    const auto fatta = mio.create_offer_channel();
    EXPECT_TRUE(fatta);
    offerta = fatta.value_or("");
    std::vector<canale::Candidato> out;
    for (const auto line : canale::sdp_lines(offerta)) {
      const auto c = canale::Candidato::parse(line);
      if (line.starts_with("a=candidate:") && c && c->tipo == canale::TipoCandidato::srflx) out.push_back(*c);
    }
    return out;
  }
  std::string offerta;
};

// The wait is long here: the gathering ends at the first good answer, and a loaded machine must
// not turn a slow answer into a missing one.
constexpr milliseconds kAttesaLarga{20'000};

TEST_F(RaccoltaVera, TheServiceStunServerGivesOneCandidateForTheSocketItself) {
  servizio::ServerTurn turn;
  ServerMuto muto;
  gather_server_reflexive(mio, {muto.url(), "stun:127.0.0.1:" + std::to_string(turn.porta())}, kAttesaLarga);
  const auto trovati = riflessi();
  ASSERT_EQ(trovati.size(), 1U);
  // On loopback the server sees the socket as it is; the candidate names its base.
  EXPECT_EQ(trovati[0].indirizzo, mio.local_address());
  EXPECT_EQ(trovati[0].correlato, mio.local_address());
  EXPECT_TRUE(has_server_reflexive_candidate(offerta));
  // Both servers were asked, with one transaction.
  const auto al_muto = muto.received();
  ASSERT_FALSE(al_muto.empty());
  EXPECT_EQ(canale::parse_stun(al_muto[0])->classe, canale::ClasseStun::richiesta);
}

TEST_F(RaccoltaVera, ASilentServerLeavesTheHostCandidateAloneOnceTheWaitIsOver) {
  ServerMuto muto;
  const auto inizio = std::chrono::steady_clock::now();
  gather_server_reflexive(mio, {muto.url()}, milliseconds(500));
  EXPECT_GE(std::chrono::steady_clock::now() - inizio, milliseconds(500));
  EXPECT_TRUE(riflessi().empty());
  // Every 100 ms while the wait lasts, and never past it: at most five, one transaction.
  const auto richieste = muto.received();
  ASSERT_GE(richieste.size(), 1U);
  EXPECT_LE(richieste.size(), 5U);
  for (const auto& r : richieste) {
    const auto m = canale::parse_stun(r);
    ASSERT_TRUE(m);
    EXPECT_EQ(r.size(), 20U);
    EXPECT_EQ(m->transazione, canale::parse_stun(richieste[0])->transazione);
  }
}

TEST_F(RaccoltaVera, NoUsableUrlAsksNobodyAndWaitsForNothing) {
  const auto inizio = std::chrono::steady_clock::now();
  // A TURN URL, a port past 16 bits and an IPv6 server for an IPv4 socket; then no URL.
  gather_server_reflexive(mio, {"turn:127.0.0.1:3478", "stun:127.0.0.1:99999", "stun:[::1]:3478"},
                          kAttesaLarga);
  gather_server_reflexive(mio, {}, kAttesaLarga);
  // Had it waited for an answer, the wait would have run out.
  EXPECT_LT(std::chrono::steady_clock::now() - inizio, kAttesaLarga / 2);
  EXPECT_TRUE(riflessi().empty());
}

}  // namespace
}  // namespace qv::client::test
