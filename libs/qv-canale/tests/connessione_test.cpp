// Two of our connections back to back: the handshake, the channel, messages both ways, loss
// and reordering, and what each side must refuse.

#include "qv/canale/connessione.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <vector>

#include "banco.hpp"
#include "qv/canale/stun.hpp"
#include "qv/crypto/random.hpp"
#include "qv/test/record_dtls_falsi.hpp"

namespace qv::canale {
namespace {

using test::Banco;
using test::Capo;

constexpr std::size_t kPezzoDiFile = 61440;

Bytes payload(std::size_t n, std::uint8_t seed) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 31 + seed);
  return out;
}

bool is_dtls(const Bytes& d) { return !d.empty() && d[0] >= 20 && d[0] <= 63; }

TEST(Connessione, OpensAChannelAndCarriesMessagesBothWays) {
  Banco banco;
  banco.negotiate();
  ASSERT_TRUE(banco.open());
  EXPECT_TRUE(banco.a.state_was(StatoConnessione::connessa));
  EXPECT_TRUE(banco.b.state_was(StatoConnessione::connessa));
  auto id_b = *banco.b.canale_aperto;
  EXPECT_EQ(banco.b.connessione.channel_label(id_b), "morvane-file/1");
  ASSERT_TRUE(banco.a.connessione.selected_pair());
  EXPECT_EQ(banco.a.connessione.selected_pair()->remoto, banco.b.indirizzo);

  ASSERT_TRUE(banco.a.connessione.send(banco.canale_a, payload(9, 1), true, banco.now));
  ASSERT_TRUE(banco.a.connessione.send(banco.canale_a, as_bytes("ciao"), false, banco.now));
  ASSERT_TRUE(banco.a.connessione.send(banco.canale_a, {}, true, banco.now));
  ASSERT_TRUE(banco.b.connessione.send(id_b, payload(13, 2), true, banco.now));
  ASSERT_TRUE(banco.run_until([&] { return banco.b.messaggi.size() == 3 && banco.a.messaggi.size() == 1; }));
  EXPECT_EQ(banco.b.messaggi[0].dati, payload(9, 1));
  EXPECT_TRUE(banco.b.messaggi[0].binario);
  EXPECT_EQ(as_text(banco.b.messaggi[1].dati), "ciao");
  EXPECT_FALSE(banco.b.messaggi[1].binario);
  EXPECT_TRUE(banco.b.messaggi[2].dati.empty());
  EXPECT_EQ(banco.a.messaggi[0].dati, payload(13, 2));
  EXPECT_EQ(banco.a.messaggi[0].canale, banco.canale_a);
}

// The channel's OPEN and ACK are none of the caller's bytes: once they and the caller's own
// messages are acknowledged, both ends hold nothing back. A holder that waits for its buffered
// amount to fall before it sends would otherwise wait for good.
TEST(Connessione, NothingIsBufferedOnceEverythingSentIsAcknowledged) {
  Banco banco;
  banco.negotiate();
  ASSERT_TRUE(banco.open());
  const auto id_b = *banco.b.canale_aperto;
  const auto svuotati = [&] {
    return banco.a.connessione.buffered_amount(banco.canale_a) == 0u &&
           banco.b.connessione.buffered_amount(id_b) == 0u;
  };
  ASSERT_TRUE(banco.run_until(svuotati));
  ASSERT_TRUE(banco.a.connessione.send(banco.canale_a, payload(kPezzoDiFile, 1), true, banco.now));
  ASSERT_TRUE(banco.b.connessione.send(id_b, payload(kPezzoDiFile, 2), true, banco.now));
  EXPECT_GE(*banco.b.connessione.buffered_amount(id_b), kPezzoDiFile);
  ASSERT_TRUE(banco.run_until([&] { return banco.a.messaggi.size() == 1 && banco.b.messaggi.size() == 1; }));
  EXPECT_TRUE(banco.run_until(svuotati));
}

TEST(Connessione, SendBeforeTheChannelOpensFails) {
  Banco banco;
  auto sent = banco.a.connessione.send(banco.canale_a, payload(3, 0), true, banco.now);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), "canale non aperto");
}

// File pieces travel as 61,440-byte messages; a lossy, reordering path must not change them.
// The losses are drawn, one DTLS datagram in nine, from a few seeds: which datagram goes
// decides which of SCTP's recoveries runs (fast resend, timer, a lost acknowledgement).
TEST(Connessione, LargeMessagesSurviveLossAndReordering) {
  struct Caso {
    const char* nome;
    std::optional<unsigned> seme_delle_perdite;
    bool rimescola;
  };
  std::vector<Caso> casi{{"clean", std::nullopt, false}, {"reorder", std::nullopt, true}};
  for (unsigned seme = 1; seme <= 6; ++seme) {
    casi.push_back({"loss", seme, false});
    casi.push_back({"both", seme, true});
  }
  for (const auto& caso : casi) {
    SCOPED_TRACE(::testing::Message() << caso.nome << " " << caso.seme_delle_perdite.value_or(0));
    Banco banco;
    banco.negotiate();
    ASSERT_TRUE(banco.open());
    int persi = 0;
    std::mt19937 sorte(caso.seme_delle_perdite.value_or(0));
    if (caso.seme_delle_perdite)
      banco.passa = [&](const test::InVolo& d) {
        if (!is_dtls(d.datagramma.dati) || sorte() % 9 != 0) return true;
        ++persi;
        return false;
      };
    banco.rimescola = caso.rimescola;
    auto id_b = *banco.b.canale_aperto;
    constexpr int kMessaggi = 12;
    for (int i = 0; i < kMessaggi; ++i) {
      ASSERT_TRUE(banco.a.connessione.send(banco.canale_a, payload(kPezzoDiFile, static_cast<std::uint8_t>(i)), true, banco.now));
      ASSERT_TRUE(banco.b.connessione.send(id_b, payload(kPezzoDiFile, static_cast<std::uint8_t>(100 + i)), true, banco.now));
    }
    EXPECT_GT(*banco.a.connessione.buffered_amount(banco.canale_a), 0u);
    ASSERT_TRUE(banco.run_until([&] {
      return banco.b.messaggi.size() == kMessaggi && banco.a.messaggi.size() == kMessaggi;
    }, 40000));
    for (int i = 0; i < kMessaggi; ++i) {
      EXPECT_EQ(banco.b.messaggi[i].dati, payload(kPezzoDiFile, static_cast<std::uint8_t>(i)));
      EXPECT_EQ(banco.a.messaggi[i].dati, payload(kPezzoDiFile, static_cast<std::uint8_t>(100 + i)));
    }
    if (caso.seme_delle_perdite) {
      EXPECT_GT(persi, 9);
    }
  }
}

TEST(Connessione, LostChecksAreRetried) {
  Banco banco;
  int stun = 0;
  banco.passa = [&stun](const test::InVolo& d) { return !looks_like_stun(d.datagramma.dati) || ++stun > 3; };
  banco.negotiate();
  ASSERT_TRUE(banco.open());
}

// A candidate seen through a NAT travels in the offer, and checks still leave from its base.
TEST(Connessione, ServerReflexiveCandidateIsOfferedAndPairsThroughItsBase) {
  Banco banco;
  auto mapped = *Indirizzo::from_ip_text("203.0.113.5", 61000);
  ASSERT_TRUE(banco.a.connessione.add_local_candidate(
      Candidato::make(TipoCandidato::srflx, mapped, banco.a.indirizzo)));
  std::string offered;
  banco.negotiate([&offered](std::string& sdp) { offered = sdp; });
  EXPECT_NE(offered.find("203.0.113.5 61000 typ srflx raddr 127.0.0.1 rport 40001"), std::string::npos);
  ASSERT_TRUE(banco.open());
  for (const auto& d : banco.consegnati) EXPECT_NE(d.datagramma.destinazione, mapped);
}

// An answer without candidates: the answerer's checks make it known as peer-reflexive.
TEST(Connessione, PeerWithoutCandidatesIsLearntFromItsChecks) {
  Banco banco;
  banco.negotiate({}, [](std::string& sdp) {
    for (auto at = sdp.find("a=candidate:"); at != std::string::npos; at = sdp.find("a=candidate:"))
      sdp.erase(at, sdp.find("\r\n", at) + 2 - at);
  });
  ASSERT_TRUE(banco.open());
  EXPECT_EQ(banco.a.connessione.selected_pair()->remoto, banco.b.indirizzo);
}

std::string replace_fingerprint(std::string sdp, const std::string& with) {
  auto at = sdp.find("a=fingerprint:sha-256 ") + 22;
  auto end = sdp.find("\r\n", at);
  return sdp.replace(at, end - at, with);
}

// A peer whose certificate is not the one its description names is refused by DTLS, on
// either side, and no channel opens.
TEST(Connessione, CertificateUnlikeItsDescriptionIsRefused) {
  auto other = Connessione::create(Istante(0));
  ASSERT_TRUE(other);
  std::string stranger = other->fingerprint();
  for (bool in_answer : {true, false}) {
    SCOPED_TRACE(in_answer ? "answer" : "offer");
    Banco banco;
    auto change = [&stranger](std::string& sdp) { sdp = replace_fingerprint(sdp, stranger); };
    if (in_answer) {
      banco.negotiate({}, change);
    } else {
      banco.negotiate(change, {});
    }
    ASSERT_TRUE(banco.run_until([&] {
      return banco.a.state_was(StatoConnessione::fallita) || banco.b.state_was(StatoConnessione::fallita);
    }));
    banco.run_until([] { return false; }, 200);
    EXPECT_FALSE(banco.a.canale_aperto);
    EXPECT_FALSE(banco.b.canale_aperto);
    EXPECT_FALSE(banco.a.state_was(StatoConnessione::connessa));
  }
}

TEST(Connessione, AFingerprintDifferingOnlyInCaseIsTheSame) {
  Banco banco;
  banco.negotiate({}, [](std::string& sdp) {
    auto at = sdp.find("a=fingerprint:sha-256 ") + 22;
    for (auto i = at; sdp[i] != '\r'; ++i) sdp[i] = static_cast<char>(std::tolower(sdp[i]));
  });
  ASSERT_TRUE(banco.open());
}

// Checks that do not carry our credentials get no answer and pair nothing.
TEST(Connessione, UnauthenticatedStunIsRefused) {
  Banco banco;
  banco.negotiate();
  auto offer = parse_sdp(*banco.a.connessione.local_description());
  auto answer = parse_sdp(*banco.b.connessione.local_description());
  ASSERT_TRUE(offer && answer);
  struct Caso {
    const char* nome;
    std::optional<std::string> username;
    std::optional<std::string> password;
    bool risponde;
  };
  const std::string good_user = answer->ufrag + ":" + offer->ufrag;
  for (const auto& caso : {Caso{"no username", std::nullopt, answer->pwd, false},
                           Caso{"no integrity", good_user, std::nullopt, false},
                           Caso{"wrong password", good_user, answer->pwd + "x", false},
                           Caso{"another ufrag", "zzzz:" + offer->ufrag, answer->pwd, false},
                           Caso{"the peer's credentials", good_user, answer->pwd, true}}) {
    SCOPED_TRACE(caso.nome);
    CostruttoreStun b(kMetodoBinding, ClasseStun::richiesta, system_random().array<12>());
    if (caso.username) b.add_text(attributo_stun::kUsername, *caso.username);
    b.add_u64(attributo_stun::kIceControlling, 1);
    if (caso.password) b.add_integrity(as_bytes(*caso.password));
    auto request = b.finish_with_fingerprint();
    auto from = *Indirizzo::from_ip_text("127.0.0.1", 40009);
    banco.b.connessione.receive(request, from, banco.now);
    bool answered = false;
    for (const auto& d : banco.b.connessione.take_datagrams())
      if (d.destinazione == from) answered = true;
    EXPECT_EQ(answered, caso.risponde);
  }
}

// A check from a peer that also believes it controls: the larger tie-breaker keeps the role.
TEST(Connessione, RoleConflictIsSettledByTheTieBreaker) {
  struct Caso {
    std::uint64_t spareggio;
    ClasseStun risposta;
  };
  for (const auto& caso : {Caso{0, ClasseStun::errore}, Caso{UINT64_MAX, ClasseStun::successo}}) {
    Banco banco;
    banco.negotiate();
    auto offer = parse_sdp(*banco.a.connessione.local_description());
    auto answer = parse_sdp(*banco.b.connessione.local_description());
    ASSERT_TRUE(offer && answer);
    CostruttoreStun b(kMetodoBinding, ClasseStun::richiesta, system_random().array<12>());
    b.add_text(attributo_stun::kUsername, offer->ufrag + ":" + answer->ufrag)
        .add_u64(attributo_stun::kIceControlling, caso.spareggio)
        .add_integrity(as_bytes(offer->pwd));
    banco.a.connessione.receive(b.finish_with_fingerprint(), banco.b.indirizzo, banco.now);
    std::optional<MessaggioStun> reply;
    for (const auto& d : banco.a.connessione.take_datagrams())
      if (auto m = parse_stun(d.dati); m && m->classe != ClasseStun::richiesta) reply = m;
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->classe, caso.risposta);
    if (caso.risposta == ClasseStun::errore) {
      EXPECT_EQ(reply->error_code(), 487u);
    }
    // Whichever side gave way, the two still meet.
    ASSERT_TRUE(banco.open());
  }
}

// Records from an address no authenticated check has come from are ignored, even records the
// peer really sent.
TEST(Connessione, DatagramsFromAnUnacceptedSourceAreIgnored) {
  Banco banco;
  banco.negotiate();
  ASSERT_TRUE(banco.open());
  auto stranger = *Indirizzo::from_ip_text("127.0.0.1", 40777);
  std::vector<test::InVolo> diverted;
  banco.passa = [&](const test::InVolo& d) {
    if (d.da == banco.a.indirizzo && is_dtls(d.datagramma.dati)) {
      diverted.push_back(d);
      return false;
    }
    return true;
  };
  ASSERT_TRUE(banco.a.connessione.send(banco.canale_a, payload(100, 7), true, banco.now));
  banco.run_until([&] { return !diverted.empty(); });
  banco.passa = {};
  for (auto& d : diverted) banco.b.connessione.receive(d.datagramma.dati, stranger, banco.now);
  EXPECT_TRUE(banco.b.connessione.take_messages().empty());
  // The same records from the real address are the message.
  for (auto& d : diverted) banco.b.connessione.receive(d.datagramma.dati, d.da, banco.now);
  auto messages = banco.b.connessione.take_messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].dati, payload(100, 7));
}

// Datagrams no peer sends, each from the peer's own address to either end of a live channel: each
// is dropped where it arrives, no alert leaves for the other end, and the channel carries messages
// both ways as before.
TEST(Connessione, ForgedRecordsFromThePeersAddressAreDroppedAndTheChannelGoesOn) {
  Banco banco;
  banco.negotiate();
  ASSERT_TRUE(banco.open());
  const auto id_b = *banco.b.canale_aperto;
  std::uint8_t seme = 0;
  for (const auto& falso : qv::test::forged_dtls_datagrams()) {
    SCOPED_TRACE(falso.nome);
    banco.b.connessione.receive(falso.dati, banco.a.indirizzo, banco.now);
    banco.a.connessione.receive(falso.dati, banco.b.indirizzo, banco.now);
    ++seme;
    const auto a_prima = banco.a.messaggi.size();
    const auto b_prima = banco.b.messaggi.size();
    ASSERT_TRUE(banco.a.connessione.send(banco.canale_a, payload(50, seme), true, banco.now));
    ASSERT_TRUE(banco.b.connessione.send(id_b, payload(60, seme), true, banco.now));
    ASSERT_TRUE(banco.run_until([&] { return banco.a.messaggi.size() > a_prima && banco.b.messaggi.size() > b_prima; }));
    EXPECT_EQ(banco.b.messaggi.back().dati, payload(50, seme));
    EXPECT_EQ(banco.a.messaggi.back().dati, payload(60, seme));
    for (Capo* c : {&banco.a, &banco.b}) EXPECT_EQ(c->connessione.state(), StatoConnessione::connessa);
  }
}

// A controlling peer may move its traffic to another pair after the first was chosen (a
// busy peer whose checks on its other address finish late does): once that address has
// checked in, its records are the peer's and must be taken, or nothing it sends after the
// move arrives and its retransmissions are lost with it.
TEST(Connessione, RecordsFromAnotherCheckedAddressOfThePeerAreTaken) {
  Banco banco;
  banco.negotiate();
  ASSERT_TRUE(banco.open());
  auto altro = *Indirizzo::from_ip_text("127.0.0.1", 40003);
  std::vector<test::InVolo> spostati;
  // From the peer's next check on, all it sends leaves from its other address.
  banco.passa = [&](const test::InVolo& d) {
    if (d.da != banco.a.indirizzo || (spostati.empty() && is_dtls(d.datagramma.dati))) return true;
    spostati.push_back(d);
    return false;
  };
  ASSERT_TRUE(banco.run_until([&] { return !spostati.empty(); }));
  ASSERT_TRUE(banco.a.connessione.send(banco.canale_a, payload(100, 9), true, banco.now));
  ASSERT_TRUE(banco.run_until([&] { return is_dtls(spostati.back().datagramma.dati); }));
  banco.passa = {};
  for (auto& d : spostati) banco.b.connessione.receive(d.datagramma.dati, altro, banco.now);
  auto messages = banco.b.connessione.take_messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].dati, payload(100, 9));
}

TEST(Connessione, ClosingTheChannelReachesThePeer) {
  Banco banco;
  banco.negotiate();
  ASSERT_TRUE(banco.open());
  banco.a.connessione.close_channel(banco.canale_a, banco.now);
  ASSERT_TRUE(banco.run_until([&] { return banco.a.chiuso && banco.b.chiuso; }));
  EXPECT_FALSE(banco.a.connessione.send(banco.canale_a, payload(3, 0), true, banco.now));
}

TEST(Connessione, ClosingTheConnectionReachesThePeer) {
  Banco banco;
  banco.negotiate();
  ASSERT_TRUE(banco.open());
  banco.b.connessione.close(banco.now);
  ASSERT_TRUE(banco.run_until([&] { return banco.a.state_was(StatoConnessione::chiusa); }));
  EXPECT_TRUE(banco.a.chiuso);
}

// Consent to send lapses when nothing comes back.
TEST(Connessione, PeerLeavesWhenTheOtherSideGoesSilent) {
  Banco banco;
  banco.negotiate();
  ASSERT_TRUE(banco.open());
  banco.passa = [](const test::InVolo&) { return false; };
  ASSERT_TRUE(banco.run_until([&] {
    return banco.a.state_was(StatoConnessione::fallita) || banco.a.state_was(StatoConnessione::chiusa);
  }, 20000));
}

}  // namespace
}  // namespace qv::canale
