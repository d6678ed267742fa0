// One-to-one calls between real clients through the test service: Anna's one device calls Bruno,
// who has two. Each device hosts its own call cell on one virtual clock; the signals go through
// the engine and the service, the media actions to scripted windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "cella_di_prova.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/test/temporary_folder.hpp"
#include "scena.hpp"

namespace qv::e2e {
namespace {

using namespace chiamata;

struct ChiamataTraClienti : ::testing::Test {
  qv::test::TemporaryFolder cartella;
  ServizioAvviato servizio{cartella.path / "servizio", false};
  std::string anna = servizio.crea_account("anna");
  std::string bruno = servizio.crea_account("bruno");
  Guidato a1{servizio, cartella.path / "a1"};
  Guidato b1{servizio, cartella.path / "b1"};
  Guidato b2{servizio, cartella.path / "b2"};
  OrologioVirtuale orologio;
  std::optional<CellaDiProva> da_anna, da_b1, da_b2;
  const std::string call_id = Uuid::random().text();

  void SetUp() override {
    b2.collega(servizio, "bruno");
    b1.collega(servizio, "bruno");
    a1.collega(servizio, "anna");
    ASSERT_EQ(b1.fai("accetta " + a1.fai("invito Anna")), anna);
    b1.fai("scrivi " + anna + " ciao Anna");
    ASSERT_TRUE(a1.evento("ricevuto", {"peer=" + bruno, "corpo=ciao Anna"}));
    // Both of Bruno's devices have a session with Anna's before the call.
    a1.fai("scrivi bruno ciao Bruno");
    ASSERT_TRUE(b1.evento("ricevuto", {"corpo=ciao Bruno"}));
    ASSERT_TRUE(b2.evento("ricevuto", {"corpo=ciao Bruno"}));
    da_anna.emplace(a1, orologio, std::map<std::string, std::string>{{bruno, "bruno"}}, AltriDispositivi::Nessuno);
    da_b1.emplace(b1, orologio, std::map<std::string, std::string>{{anna, "anna"}}, AltriDispositivi::Alcuni);
    da_b2.emplace(b2, orologio, std::map<std::string, std::string>{{anna, "anna"}}, AltriDispositivi::Alcuni);
  }

  std::vector<CellaDiProva*> celle() { return {&*da_anna, &*da_b1, &*da_b2}; }

  // Takes in what every client printed until the condition holds; the time limit only ends a
  // test that went wrong.
  bool finche(const std::function<bool()>& fatto) {
    const auto fine = std::chrono::steady_clock::now() + kAlPiu;
    while (std::chrono::steady_clock::now() < fine) {
      for (auto* c : celle()) c->leggi();
      if (fatto()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Moves the virtual clock to `ms` after the start of the call, firing every alarm due on the
  // way in time order.
  void fino_a(std::uint64_t inizio, std::uint64_t ms) {
    while (true) {
      std::optional<std::uint64_t> prossima;
      for (auto* c : celle())
        if (auto s = c->prossima_sveglia(); s && (!prossima || *s < *prossima)) prossima = s;
      if (!prossima || *prossima > inizio + ms) break;
      orologio.ms = std::max(orologio.ms, *prossima);
      for (auto* c : celle()) c->suona();
    }
    orologio.ms = inizio + ms;
  }

  static bool in_fase(const CellaDiProva& c, Avanzamento a) { return c.vista() && c.vista()->avanzamento == a; }
  static bool libera(const CellaDiProva& c) { return c.stato().fase == Fase::Libera; }

  void chiama() {
    da_anna->fai(evento::Chiama{call_id, bruno, std::string("bruno"), true, false, false});
    ASSERT_TRUE(finche([&] { return in_fase(*da_b1, Avanzamento::Squilla) && in_fase(*da_b2, Avanzamento::Squilla); }));
    EXPECT_TRUE(in_fase(*da_anna, Avanzamento::StaChiamando));
  }

  // How many "chiusura" signals with this payload reached the client.
  static std::size_t chiusure(Guidato& g, std::string_view payload) {
    const auto dati = to_hex(as_bytes(payload));
    return static_cast<std::size_t>(std::ranges::count_if(g.processo().tutte(), [&](const std::string& r) {
      return r.starts_with("evento segnale_chiamata ") && campo(r, "passo") == "chiusura" && campo(r, "dati") == dati;
    }));
  }

  // The rows of a client's call log, and the value of one field in each.
  static std::vector<std::string> registro(Guidato& g, std::string_view nome) {
    std::vector<std::string> out;
    for (const auto& r : righe_della_storia(g.fai("registro"))) out.push_back(campo(r, nome));
    return out;
  }
};

TEST_F(ChiamataTraClienti, OneDeviceAnswersTheOtherIsAnsweredElsewhereAndTheHangUpEndsBothSides) {
  ASSERT_NO_FATAL_FAILURE(chiama());
  const auto inizio = orologio.ms;
  da_b1->fai(evento::Rispondi{false});
  ASSERT_TRUE(finche([&] { return !da_b2->altrove().empty(); }));
  EXPECT_EQ(da_b2->altrove(), std::vector<UltimaFine>{UltimaFine::RispostoAltrove});
  EXPECT_TRUE(libera(*da_b2));
  EXPECT_EQ(da_b2->vista()->ultima_fine, UltimaFine::RispostoAltrove);
  ASSERT_TRUE(finche([&] { return in_fase(*da_anna, Avanzamento::Connessa) && in_fase(*da_b1, Avanzamento::Connessa); }));
  EXPECT_EQ(da_anna->stato().dispositivo_pari, std::optional<std::string>(b1.dispositivo()));
  // Anna tells Bruno's devices but the one that answered.
  EXPECT_TRUE(finche([&] { return chiusure(b2, "risposto-altrove") == 1; }));

  fino_a(inizio, 42'000);
  da_anna->fai(evento::Riattacca{});
  EXPECT_TRUE(da_anna->ha_traccia("esito=durata passo=chiusura da=qui"));
  EXPECT_TRUE(libera(*da_anna));
  ASSERT_TRUE(finche([&] { return libera(*da_b1); }));
  EXPECT_TRUE(da_b1->ha_traccia("esito=durata passo=chiusura da=laggiu"));
  // The hang-up came after it on the same road, so that notice would have come first.
  EXPECT_EQ(chiusure(b1, "risposto-altrove"), 0u);
  // The device answered elsewhere ended with no outcome of its own, and the hang-up did not reach
  // its cell again.
  EXPECT_EQ(std::ranges::count_if(da_b2->tracce(), [](const auto& t) { return t.starts_with("esito="); }), 1);
  EXPECT_TRUE(da_b2->ha_traccia("esito=nessuna passo=niente da=altrove"));

  // Each side's log holds the call once, talked through.
  ASSERT_TRUE(finche([&] { return registro(a1, "esito") == std::vector<std::string>{"parlata"}; }));
  EXPECT_EQ(registro(a1, "call_id"), std::vector<std::string>{call_id});
  ASSERT_TRUE(finche([&] { return registro(b1, "esito") == std::vector<std::string>{"parlata"}; }));
}

TEST_F(ChiamataTraClienti, AnUnansweredCallEndsAtSixtySecondsAndIsMissedInTheCalleesLog) {
  ASSERT_NO_FATAL_FAILURE(chiama());
  const auto inizio = orologio.ms;
  fino_a(inizio, 59'999);
  EXPECT_FALSE(libera(*da_anna));
  fino_a(inizio, 60'000);
  EXPECT_TRUE(da_anna->ha_traccia("esito=senza-risposta passo=chiusura da=tetto"));
  EXPECT_TRUE(libera(*da_anna));
  ASSERT_TRUE(finche([&] { return libera(*da_b1) && libera(*da_b2); }));

  ASSERT_TRUE(b1.evento("registro_chiamate"));
  ASSERT_TRUE(finche([&] { return registro(b1, "esito") == std::vector<std::string>{"persa"}; }));
  EXPECT_EQ(registro(b1, "call_id"), std::vector<std::string>{call_id});
  EXPECT_EQ(registro(b1, "ho_chiamato_io"), std::vector<std::string>{"0"});
  EXPECT_EQ(b1.fai("registro-non-viste"), "1");
  EXPECT_EQ(b1.fai("registro-visto"), "1");
  EXPECT_EQ(b1.fai("registro-non-viste"), "0");
  EXPECT_EQ(registro(a1, "esito"), std::vector<std::string>{"senza_risposta"});
}

}  // namespace
}  // namespace qv::e2e
