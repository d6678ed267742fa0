#include "ricezione/nuova_sessione.hpp"

#include <gtest/gtest.h>

#include <set>

#include "prova_ricezione.hpp"
#include "qv/client/chiavi.hpp"
#include "ricezione/stato_dell_area.hpp"
#include "qv/client/invio.hpp"
#include "qv/client/stato_della_sessione.hpp"
#include "qv/client/prova/motore.hpp"
#include "qv/protocol/uno_a_uno/envelope_sealing.hpp"

namespace qv::client {
namespace {

using test::Ricevente;
using test::Scrivente;

// Two devices that opened sessions to each other at the same moment, each with its first
// message still unanswered.
struct Corsa : ::testing::Test {
  Corsa() {
    anna.conserva(da_anna.sessione, bruno.io.id);
    bruno.conserva(da_bruno.sessione, anna.io.id);
    // The losing slot is tried by the engine's own processing only.
    stato_di(anna.engine().ricezione).elaborazione = one_to_one_processing();
    stato_di(bruno.engine().ricezione).elaborazione = one_to_one_processing();
  }
  Ricevente anna;
  Ricevente bruno;
  Scrivente da_anna{bruno.bundle, std::nullopt, anna.io};
  Scrivente da_bruno{anna.bundle, std::nullopt, bruno.io};
};

TEST_F(Corsa, SiTieneLaSessioneConLIdentificativoMaggiore) {
  const auto id_anna = protocol::session_id_from_root(da_anna.sessione);
  const auto id_bruno = protocol::session_id_from_root(da_bruno.sessione);
  ASSERT_NE(id_anna, id_bruno);
  auto a_bruno = bruno.ricevi(da_anna, da_anna.scrivi("ciao bruno"));
  auto ad_anna = anna.ricevi(da_bruno, da_bruno.scrivi("ciao anna"));

  // The side whose session wins keeps it and opens the other's first message all the same.
  ASSERT_TRUE(a_bruno) << error_text(a_bruno.error());
  ASSERT_TRUE(ad_anna) << error_text(ad_anna.error());

  const auto tenuta = std::max(id_anna, id_bruno);
  ASSERT_TRUE(anna.viva(bruno.io));
  ASSERT_TRUE(bruno.viva(anna.io));
  EXPECT_EQ(protocol::session_id_from_root(*anna.viva(bruno.io)), tenuta);
  EXPECT_EQ(protocol::session_id_from_root(*bruno.viva(anna.io)), tenuta);
  // Whether it kept its own session or adopted the other's, each side used up the prekeys the
  // first message it opened named.
  for (auto* lato : {&anna, &bruno}) {
    EXPECT_FALSE(lato->prekey(store::PrekeyKind::OneTime, test::kUnaVolta));
    EXPECT_FALSE(lato->prekey(store::PrekeyKind::Kem, test::kKem));
    EXPECT_TRUE(lato->prekey(store::PrekeyKind::Signed, test::kFirmata));
  }
}

TEST_F(Corsa, UnAvvisoDiNonApertoSiAdottaComunque) {
  const auto id_anna = protocol::session_id_from_root(da_anna.sessione);
  const auto id_bruno = protocol::session_id_from_root(da_bruno.sessione);
  // The side whose own session would win takes the other's when it only says it cannot open.
  auto& forte = id_anna > id_bruno ? anna : bruno;
  auto& debole = id_anna > id_bruno ? da_bruno : da_anna;
  auto busta = protocol::seal_envelope(debole.sessione, protocol::MessageBody{protocol::MessageBody::NonSiApre{5}},
                                       Uuid::random().text(), std::nullopt, 1000);
  ASSERT_TRUE(busta);
  auto esito = forte.ricevi(debole, *busta);
  ASSERT_TRUE(esito) << error_text(esito.error());
  EXPECT_EQ(protocol::session_id_from_root(*forte.viva(debole.io)), protocol::session_id_from_root(debole.sessione));
  // The replaced session needs no record of a handshake for the report to count.
  EXPECT_EQ(test::quanti<eventi::ConsegnaNonAperta>(forte.eventi()), 1);
}

// Our other devices as the nudge of a kept session finds them: whether the sender's pair was
// still guarded, which would hold a real send for ever.
class Spinte final : public OwnDevicesSender {
 public:
  Spinte(protocol::IdentityAddress indirizzo, Uuid dispositivo) : coppia_{std::move(indirizzo), dispositivo} {}
  boost::asio::awaitable<std::expected<std::vector<Uuid>, ClientError>> send_to_own_devices(
      Engine& engine, protocol::MessageBody, std::optional<Uuid>) override {
    ++spinte;
    if (engine.chiavi.guardie().sessions_in_use.lock()->contains(coppia_)) ++sotto_guardia;
    co_return std::vector<Uuid>{coppia_.second};
  }
  boost::asio::awaitable<std::expected<void, ClientError>> send_conversation_state(Engine&, protocol::Contact,
                                                                                  std::uint64_t) override {
    co_return std::expected<void, ClientError>{};
  }
  int spinte = 0;
  int sotto_guardia = 0;

 private:
  std::pair<protocol::IdentityAddress, Uuid> coppia_;
};

TEST(CorsaTraIMiei, LaSessioneTenutaSpingeIlFratelloFuoriDallaGuardia) {
  Ricevente noi;
  test::Dispositivo fratello;
  fratello.indirizzo = noi.io.indirizzo;
  Client suo = test::apri(test::config_di_prova());
  Scrivente nostra(test::prepara(test_engine(suo), fratello), std::nullopt, noi.io);
  // Ours must win the tie-break for it to be the one kept.
  std::optional<Scrivente> sua;
  do {
    sua.emplace(noi.bundle, std::nullopt, fratello);
  } while (protocol::session_id_from_root(sua->sessione) > protocol::session_id_from_root(nostra.sessione));
  noi.conserva(nostra.sessione, fratello.id);
  auto spinte = std::make_shared<Spinte>(fratello.indirizzo, fratello.id);
  noi.engine().own_devices = spinte;

  // What follows the nudge (the device list proving the sibling) is not this test's.
  (void)noi.ricevi(*sua, sua->scrivi("copia"));
  EXPECT_EQ(spinte->spinte, 1);
  EXPECT_EQ(spinte->sotto_guardia, 0);
}

// Two people whose sessions to each other opened at once, the greater id on the side asked for,
// each receiving with the engine's own processing; our other devices as the nudge finds them.
struct DueInCorsa {
  explicit DueInCorsa(bool vince_anna) {
    while ((protocol::session_id_from_root(da_anna.sessione) > protocol::session_id_from_root(da_bruno->sessione)) !=
           vince_anna) {
      da_bruno.emplace(anna.bundle, std::nullopt, bruno.io);
    }
    anna.conserva(da_anna.sessione, bruno.io.id);
    bruno.conserva(da_bruno->sessione, anna.io.id);
    for (Ricevente* r : {&anna, &bruno}) {
      stato_di(r->engine().ricezione).elaborazione = one_to_one_processing();
      r->engine().own_devices = spinte;
    }
  }

  // A text sealed on the session `da` now stores with `verso`, as its sending side seals.
  static protocol::Envelope dal_magazzino(Ricevente& da, const test::Dispositivo& verso, const std::string& testo) {
    auto sessione = da.viva(verso);
    EXPECT_TRUE(sessione);
    protocol::MessageBody body{protocol::MessageBody::Text{}};
    std::get<protocol::MessageBody::Text>(body.value).text = testo;
    auto busta = protocol::seal_envelope(*sessione, body, Uuid::random().text(), std::nullopt, 1000);
    EXPECT_TRUE(busta);
    da.conserva(*sessione, verso.id);
    return *busta;
  }

  // The bodies of the rows the store lists for the peer.
  static std::multiset<std::string> corpi(Ricevente& r, const protocol::IdentityAddress& peer) {
    std::multiset<std::string> out;
    auto store = r.engine().store.lock();
    auto pagina = store::list_messages_page(*store, peer, 100);
    EXPECT_TRUE(pagina);
    if (pagina) {
      for (const auto& m : *pagina) out.insert(m.message.body);
    }
    return out;
  }

  std::shared_ptr<Spinte> spinte = std::make_shared<Spinte>(protocol::IdentityAddress{}, Uuid::random());
  Ricevente anna;
  Ricevente bruno;
  Scrivente da_anna{bruno.bundle, std::nullopt, anna.io};
  std::optional<Scrivente> da_bruno{std::in_place, anna.bundle, std::nullopt, bruno.io};
};

TEST(CorsaTraDue, OgniMessaggioDelleDueRaffichePrimaDiOgniRispostaSiApre) {
  for (const bool vince_anna : {true, false}) {
    SCOPED_TRACE(vince_anna ? "anna's session has the greater id" : "bruno's session has the greater id");
    DueInCorsa g(vince_anna);
    const auto tenuta = std::max(protocol::session_id_from_root(g.da_anna.sessione),
                                 protocol::session_id_from_root(g.da_bruno->sessione));
    std::vector<protocol::Envelope> di_anna;
    std::vector<protocol::Envelope> di_bruno;
    std::multiset<std::string> testi_di_anna;
    std::multiset<std::string> testi_di_bruno;
    for (int i = 0; i < 3; ++i) {
      testi_di_anna.insert("da anna " + std::to_string(i));
      testi_di_bruno.insert("da bruno " + std::to_string(i));
      di_anna.push_back(DueInCorsa::dal_magazzino(g.anna, g.bruno.io, "da anna " + std::to_string(i)));
      di_bruno.push_back(DueInCorsa::dal_magazzino(g.bruno, g.anna.io, "da bruno " + std::to_string(i)));
    }
    // Taken crosswise, one of each in turn.
    for (std::size_t i = 0; i < di_anna.size(); ++i) {
      auto a_bruno = g.bruno.ricevi(g.da_anna, di_anna[i]);
      ASSERT_TRUE(a_bruno) << i << ": " << error_text(a_bruno.error());
      auto ad_anna = g.anna.ricevi(*g.da_bruno, di_bruno[i]);
      ASSERT_TRUE(ad_anna) << i << ": " << error_text(ad_anna.error());
    }
    EXPECT_EQ(DueInCorsa::corpi(g.anna, g.bruno.io.indirizzo), testi_di_bruno);
    EXPECT_EQ(DueInCorsa::corpi(g.bruno, g.anna.io.indirizzo), testi_di_anna);
    EXPECT_EQ(protocol::session_id_from_root(*g.anna.viva(g.bruno.io)), tenuta);
    EXPECT_EQ(protocol::session_id_from_root(*g.bruno.viva(g.anna.io)), tenuta);

    // Later messages, sealed on what each side stores, open on the other.
    auto poi_a_bruno = g.bruno.ricevi(g.da_anna, DueInCorsa::dal_magazzino(g.anna, g.bruno.io, "poi anna"), false);
    ASSERT_TRUE(poi_a_bruno) << error_text(poi_a_bruno.error());
    auto poi_ad_anna = g.anna.ricevi(*g.da_bruno, DueInCorsa::dal_magazzino(g.bruno, g.anna.io, "poi bruno"), false);
    ASSERT_TRUE(poi_ad_anna) << error_text(poi_ad_anna.error());
    EXPECT_EQ(DueInCorsa::corpi(g.anna, g.bruno.io.indirizzo).count("poi bruno"), 1U);
    EXPECT_EQ(DueInCorsa::corpi(g.bruno, g.anna.io.indirizzo).count("poi anna"), 1U);
    EXPECT_EQ(protocol::session_id_from_root(*g.anna.viva(g.bruno.io)), tenuta);
    EXPECT_EQ(protocol::session_id_from_root(*g.bruno.viva(g.anna.io)), tenuta);
    // The nudge to our other devices is for a race among them alone.
    EXPECT_EQ(g.spinte->spinte, 0);
  }
}

TEST(CorsaTraDue, UnAltroMessaggioSullaPerdenteDopoLaRispostaSiRifiuta) {
  for (const bool vince_anna : {true, false}) {
    SCOPED_TRACE(vince_anna ? "anna's session has the greater id" : "bruno's session has the greater id");
    DueInCorsa g(vince_anna);
    Ricevente& vince = vince_anna ? g.anna : g.bruno;
    Ricevente& perde = vince_anna ? g.bruno : g.anna;
    Scrivente& dal_vincente = vince_anna ? g.da_anna : *g.da_bruno;
    Scrivente& dal_perdente = vince_anna ? *g.da_bruno : g.da_anna;
    const auto tenuta = protocol::session_id_from_root(dal_vincente.sessione);

    ASSERT_TRUE(vince.ricevi(dal_perdente, dal_perdente.scrivi("prima")));
    ASSERT_TRUE(perde.ricevi(dal_vincente, dal_vincente.scrivi("la tua")));
    auto risposta = vince.ricevi(dal_perdente, DueInCorsa::dal_magazzino(perde, vince.io, "risposta"), false);
    ASSERT_TRUE(risposta) << error_text(risposta.error());
    (void)vince.eventi();
    // Answered, the kept session no longer takes the losing one's initial message: refused as too
    // old, which the intake turns into the could-not-open row and its event.
    auto tardi = vince.ricevi(dal_perdente, dal_perdente.scrivi("tardi"));
    ASSERT_TRUE(tardi) << error_text(tardi.error());
    EXPECT_EQ(test::quanti<eventi::MessaggioNonAperto>(vince.eventi()), 1);
    EXPECT_EQ(protocol::session_id_from_root(*vince.viva(perde.io)), tenuta);
    EXPECT_EQ(DueInCorsa::corpi(vince, perde.io.indirizzo).count("tardi"), 0U);
  }
}

TEST(TieniLaVecchia, SoloPerLoStessoPariConLaStessaIdentitaELIniziale) {
  test::Dispositivo io;
  test::Dispositivo altro;
  Ricevente r;
  Scrivente mia(r.bundle, std::nullopt, io);
  Scrivente sua(r.bundle, std::nullopt, io);
  auto senza_iniziale = mia.sessione;
  senza_iniziale.iniziale.reset();
  auto altra_identita = sua.sessione;
  altra_identita.peer_identity = altro.pubblica();
  auto altro_indirizzo = sua.sessione;
  altro_indirizzo.peer = altro.indirizzo;
  const struct {
    const char* caso;
    bool piu_vecchia;
    const protocol::OneToOneSession& tenuta;
    const protocol::OneToOneSession& nuova;
    bool tiene;
  } casi[] = {
      {"la nostra vince", true, mia.sessione, sua.sessione, true},
      {"la nostra perde", false, mia.sessione, sua.sessione, false},
      {"la nostra senza iniziale", true, senza_iniziale, sua.sessione, false},
      {"la nuova con un'altra identita", true, mia.sessione, altra_identita, false},
      {"la nuova da un altro indirizzo", true, mia.sessione, altro_indirizzo, false},
  };
  for (const auto& c : casi) EXPECT_EQ(keep_old_session(c.piu_vecchia, c.tenuta, c.nuova), c.tiene) << c.caso;
}

}  // namespace
}  // namespace qv::client
