// The fake peer connection as the tests of the code that drives it will lean on it: nothing
// answers before the test lets it, answers come in the order asked, its descriptions pass the
// outgoing check, and nothing reaches the listener once the connection is gone.
#include "sistema/webrtc/connessione_finta.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "qv/chiamata/controlli/controlli.hpp"

namespace qv::desktop::test {
namespace {

using namespace webrtc;

// Turns what the connection reports into lines of text, so that a test can compare kind, content
// and order at once. The callbacks hold this object's address: it must stay in place and outlive
// the connection, which is why the tests declare it first. Nothing locks eventi, so callbacks must
// come on the test's own thread.
struct Ascolto {
  std::vector<std::string> eventi;
  Ascoltatore ascoltatore() {
    Ascoltatore a;
    a.candidato_locale = [this](Candidato c) { eventi.push_back("candidato " + c.sdp); };
    // The state is written as its number, so the expected "ice 2" depends on the order of
    // StatoIce's values.
    a.stato_ice = [this](StatoIce s) { eventi.push_back("ice " + std::to_string(static_cast<int>(s))); };
    a.canale_aperto = [this] { eventi.push_back("aperto"); };
    a.messaggio = [this](std::string t) { eventi.push_back("messaggio " + t); };
    a.guasto = [this] { eventi.push_back("guasto"); };
    return a;
  }
};

TEST(ConnessioneFinta, AnswersOnlyWhenLetAndInTheOrderAsked) {
  FabbricaFinta fabbrica;
  Ascolto ascolto;
  OpzioniConnessione opzioni;
  opzioni.relay_solo = true;
  auto connessione = fabbrica.apri()(opzioni, ascolto.ascoltatore());
  ASSERT_TRUE(connessione);
  auto stato = fabbrica.connessioni().at(0);
  EXPECT_TRUE(stato->registro().opzioni.relay_solo);

  std::vector<std::string> esiti;
  (*connessione)->crea_offerta([&](std::optional<std::string> sdp) { esiti.push_back(sdp ? "offerta" : "nessuna"); });
  (*connessione)->applica_risposta("v=0", [&](bool ok) { esiti.push_back(ok ? "applicata" : "rifiutata"); });
  // The settings change between requests while all the answers are still pending. The first
  // description is still reported applied and the first offer still made, so each request keeps
  // the outcome in force when it was asked, not the one in force at completa().
  stato->descrizioni_accettate(false);
  (*connessione)->applica_risposta("v=1", [&](bool ok) { esiti.push_back(ok ? "applicata" : "rifiutata"); });
  stato->offerta(std::nullopt);
  (*connessione)->crea_offerta([&](std::optional<std::string> sdp) { esiti.push_back(sdp ? "offerta" : "nessuna"); });
  Misure misure;
  misure.rtp_in = 7;
  misure.rtp_out = 9;
  stato->misure(misure);
  (*connessione)->misura([&](Misure m) { esiti.push_back(fmt::format("misure {} {}", m.rtp_in, m.rtp_out)); });
  EXPECT_TRUE(esiti.empty());
  // completa() delivers what is pending and returns how many answers it gave; a second call finds
  // nothing left.
  EXPECT_EQ(stato->completa(), 5u);
  EXPECT_EQ(esiti, (std::vector<std::string>{"offerta", "applicata", "rifiutata", "nessuna", "misure 7 9"}));
  EXPECT_EQ(stato->completa(), 0u);
  // A refused description is recorded too: the list holds what was handed over, not what was
  // accepted.
  EXPECT_EQ(stato->registro().descrizioni_remote, (std::vector<std::string>{"v=0", "v=1"}));
}

TEST(ConnessioneFinta, ItsDescriptionsPassTheOutgoingCheck) {
  FabbricaFinta fabbrica;
  auto connessione = fabbrica.apri()({}, {});
  ASSERT_TRUE(connessione);
  std::vector<std::optional<std::string>> sdp;
  (*connessione)->crea_offerta([&](std::optional<std::string> s) { sdp.push_back(s); });
  (*connessione)->crea_risposta([&](std::optional<std::string> s) { sdp.push_back(s); });
  fabbrica.connessioni().at(0)->completa();
  ASSERT_EQ(sdp.size(), 2u);
  for (const auto& s : sdp) {
    ASSERT_TRUE(s);
    EXPECT_EQ(chiamata::controlla_sdp(*s), std::nullopt) << *s;
  }
  // Offer and answer differ, so a test that passes one for the other can notice.
  EXPECT_NE(sdp[0], sdp[1]);
}

TEST(ConnessioneFinta, RecordsWhatItIsToldAndSendsOnlyOnAnOpenChannel) {
  FabbricaFinta fabbrica;
  Ascolto ascolto;
  auto connessione = fabbrica.apri()({}, ascolto.ascoltatore());
  ASSERT_TRUE(connessione);
  auto stato = fabbrica.connessioni().at(0);
  auto& c = **connessione;
  const Candidato remoto{1, "audio0", "candidate:1 1 UDP 1 127.0.0.1 5000 typ host"};
  c.aggiungi_candidato(remoto);
  c.aggiungi_server_ice(ConfigurazioneIce{{"turn:127.0.0.1:3478"}, "u", "p", 0});
  c.microfono(false);
  c.motore_audio(false);
  // The channel is not open yet, so the message is refused. The attempt still counts among the
  // calls, which is why "manda-messaggio" appears twice below while only "ora" is listed as sent.
  EXPECT_FALSE(c.manda_messaggio("presto"));
  stato->apri_canale();
  EXPECT_TRUE(c.manda_messaggio("ora"));
  // The record is read only after the last call, so that it holds them all.
  const RegistroFinto r = stato->registro();
  EXPECT_EQ(r.chiamate, (std::vector<std::string>{"aggiungi-candidato", "aggiungi-server-ice", "microfono",
                                                   "motore-audio", "manda-messaggio", "manda-messaggio"}));
  EXPECT_EQ(r.candidati_remoti, std::vector<Candidato>{remoto});
  ASSERT_EQ(r.server_aggiunti.size(), 1u);
  EXPECT_EQ(r.server_aggiunti[0].username, "u");
  EXPECT_FALSE(r.microfono);
  EXPECT_FALSE(r.motore_audio);
  EXPECT_EQ(r.messaggi_mandati, std::vector<std::string>{"ora"});
  EXPECT_EQ(ascolto.eventi, std::vector<std::string>{"aperto"});
}

TEST(ConnessioneFinta, NothingReachesTheListenerOnceTheConnectionIsGone) {
  FabbricaFinta fabbrica;
  Ascolto ascolto;
  auto connessione = fabbrica.apri()({}, ascolto.ascoltatore());
  ASSERT_TRUE(connessione);
  auto stato = fabbrica.connessioni().at(0);
  bool risposta = false;
  (*connessione)->crea_risposta([&](std::optional<std::string>) { risposta = true; });
  stato->candidato_locale({0, "audio0", "candidate:a"});
  stato->stato_ice(StatoIce::Fallita);
  stato->messaggio("ciao");
  stato->guasto();
  // Destroys the connection while the test keeps its state object, which stays usable. The two
  // events after this line must not reach the listener, and completa() must find no request left
  // to answer.
  connessione->reset();
  stato->stato_ice(StatoIce::Connessa);
  stato->messaggio("tardi");
  EXPECT_EQ(stato->completa(), 0u);
  EXPECT_FALSE(risposta);
  EXPECT_TRUE(stato->registro().chiusa);
  EXPECT_EQ(ascolto.eventi,
            (std::vector<std::string>{"candidato candidate:a", "ice 2", "messaggio ciao", "guasto"}));
}

TEST(ConnessioneFinta, ARefusingFactoryOpensNothing) {
  FabbricaFinta fabbrica;
  fabbrica.rifiuta(true);
  EXPECT_FALSE(fabbrica.apri()({}, {}));
  // A refused opening leaves no entry, so connessioni() counts only connections that were really
  // opened.
  EXPECT_TRUE(fabbrica.connessioni().empty());
  fabbrica.rifiuta(false);
  // The connection returned here is a temporary, gone by the end of the line, yet the factory
  // still lists its state afterwards. Tests can therefore inspect a connection that its owner has
  // already closed.
  EXPECT_TRUE(fabbrica.apri()({}, {}));
  EXPECT_EQ(fabbrica.connessioni().size(), 1u);
}

}  // namespace
}  // namespace qv::desktop::test
