#include "ricezione/nuova_sessione.hpp"

#include <gtest/gtest.h>

#include "prova_ricezione.hpp"
#include "qv/client/chiavi.hpp"
#include "ricezione/stato_dell_area.hpp"
#include "qv/client/invio.hpp"
#include "qv/client/stato_della_sessione.hpp"
#include "qv/client/prova/motore.hpp"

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

  const bool vince_anna = id_anna > id_bruno;
  auto& perdente = vince_anna ? ad_anna : a_bruno;
  auto& vincente = vince_anna ? a_bruno : ad_anna;
  ASSERT_TRUE(vincente) << error_text(vincente.error());
  ASSERT_FALSE(perdente);
  EXPECT_EQ(perdente.error().codice(), Codice::sessione_non_adottata);

  const auto tenuta = std::max(id_anna, id_bruno);
  ASSERT_TRUE(anna.viva(bruno.io));
  ASSERT_TRUE(bruno.viva(anna.io));
  EXPECT_EQ(protocol::session_id_from_root(*anna.viva(bruno.io)), tenuta);
  EXPECT_EQ(protocol::session_id_from_root(*bruno.viva(anna.io)), tenuta);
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
  stato_di(forte.engine().ricezione).elaborazione = one_to_one_processing();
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

TEST(TieniLaVecchia, SoloTraIMieiDispositiviConLIniziale) {
  test::Dispositivo io;
  test::Dispositivo altro;
  Ricevente r;
  Scrivente mia(r.bundle, std::nullopt, io);
  Scrivente sua(r.bundle, std::nullopt, io);
  EXPECT_TRUE(keep_old_session(true, true, mia.sessione, sua.sessione));
  EXPECT_FALSE(keep_old_session(true, false, mia.sessione, sua.sessione));
  EXPECT_FALSE(keep_old_session(false, true, mia.sessione, sua.sessione));
  auto senza_iniziale = mia.sessione;
  senza_iniziale.iniziale.reset();
  EXPECT_FALSE(keep_old_session(true, true, senza_iniziale, sua.sessione));
  auto altra_identita = sua.sessione;
  altra_identita.peer_identity = altro.pubblica();
  EXPECT_FALSE(keep_old_session(true, true, mia.sessione, altra_identita));
}

}  // namespace
}  // namespace qv::client
