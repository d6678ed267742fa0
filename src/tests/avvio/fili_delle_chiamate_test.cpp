// The queue of outgoing call signals, and the screen share's own page.

#include <gtest/gtest.h>

#include "avvio/fili_delle_chiamate.hpp"
#include "custodia/ambiente.hpp"
#include "sistema/guscio/senza_testa.hpp"

namespace qv::desktop::test {
namespace {

using namespace std::chrono_literals;
using protocol::SegnaleChiamata;

// Keeps the outcomes in the order they come, so a test can tell a dropped signal, which leaves the
// list empty, from one that was tried and failed, which leaves a false.
struct RouterDiProva final : RouterDelleChiamate {
  std::vector<std::pair<std::uint64_t, bool>> esiti;
  void signal_outcome(std::uint64_t report, bool riuscito) override { esiti.emplace_back(report, riuscito); }
};

// `adesso` is read once from the test's clock and serves both as the item's reference and as the
// handler's present, so an item's age is exact to the millisecond.
struct Coda : ::testing::Test {
  Ambiente pc;
  std::shared_ptr<Nucleo> nucleo = pc.spento();
  std::shared_ptr<RouterDiProva> router = std::make_shared<RouterDiProva>();
  esecuzione::Istante adesso = pc.orologio->adesso();

  // The time of queueing is set back by `attesa`: with 20500ms the handler, given the same
  // `adesso`, sees an item 20500 ms old. The 7 is the report number that comes back in the
  // router's outcomes.
  VoceDellaCoda voce(SegnaleChiamata passo, esecuzione::Durata attesa) {
    return VoceDellaCoda{7, adesso - attesa, passo, SegnaleUnoAUno{"bea", "", "c1", "{}"}};
  }
};

// The item carries a report number, yet dropping it reports no outcome, not even a failure: the
// log line is its only trace.
TEST_F(Coda, ACandidateOlderThanTwentySecondsIsDroppedAndLogged) {
  handle_queued_signal(nucleo.get(), voce(SegnaleChiamata::Candidato, 20500ms), adesso, router);
  EXPECT_TRUE(router->esiti.empty());
  EXPECT_TRUE(contiene(pc.registro(), "chiamata coda=scaduto passo=candidato in-fila-ms=20500"));
}

// The age limit is strict and for candidates alone: one at exactly 20 s is still tried, and so is
// an answer of 60 s.
TEST_F(Coda, OtherItemsGoToTheCoreAndTheirOutcomeToTheRouter) {
  // The core is closed: each is tried, fails with its text, and the router hears of it.
  handle_queued_signal(nucleo.get(), voce(SegnaleChiamata::Candidato, 20s), adesso, router);
  handle_queued_signal(nucleo.get(), voce(SegnaleChiamata::Risposta, 60s), adesso, router);
  EXPECT_EQ(router->esiti, (std::vector<std::pair<std::uint64_t, bool>>{{7, false}, {7, false}}));
  const auto registro = pc.registro();
  EXPECT_TRUE(contiene(registro, "chiamata coda=errore passo=candidato errore=l'archivio di questo PC non e' ancora aperto"));
  EXPECT_TRUE(contiene(registro, "chiamata coda=errore passo=risposta"));
  // A group's announcement has no report number, so its failure is only logged and the router's
  // list stays at the two outcomes above.
  VoceDellaCoda annuncio{std::nullopt, adesso, SegnaleChiamata::Proposta, AnnuncioDiGruppo{"g", "c2", 0, false, false}};
  handle_queued_signal(nucleo.get(), annuncio, adesso, router);
  EXPECT_TRUE(contiene(pc.registro(), "chiamata coda=errore passo=annuncio errore=l'archivio di questo PC non e' ancora aperto"));
  EXPECT_EQ(router->esiti.size(), 2u);
  // A router that is gone hears nothing, and nothing breaks.
  std::weak_ptr<RouterDelleChiamate> morto;
  // The core is null here as well, so the handler has to bear both being absent at once.
  handle_queued_signal(nullptr, voce(SegnaleChiamata::Chiusura, 0s), adesso, morto);
}

// A query after the path is accepted, while a trailing slash, another page or another scheme is
// refused.
TEST(CopertureDelloSchermo, TheSharePageIsOurOwnAndExactlyItsPath) {
  EXPECT_TRUE(is_screen_share_page("morvane://localhost/schermo.html"));
  EXPECT_TRUE(is_screen_share_page("morvane://localhost/schermo.html?x=1"));
  EXPECT_FALSE(is_screen_share_page("morvane://localhost/schermo.html/"));
  EXPECT_FALSE(is_screen_share_page("morvane://localhost/chiamata.html"));
  EXPECT_FALSE(is_screen_share_page("https://localhost/schermo.html"));
}

TEST(FinestraChiusa, ACallWindowStillThereAfterFiveSecondsIsDestroyed) {
  guscio::GuscioSenzaTesta finestre{[](guscio::RichiestaDellaPagina) {}};
  ASSERT_TRUE(finestre.crea_finestra({.etichetta = "chiamata-1", .pagina = "/chiamata.html", .titolo = "Morvane"}, {}));
  esecuzione::Durata dormito{};
  // The wait is passed in and only summed, so the five seconds are checked without spending them.
  auto dormi = [&](esecuzione::Durata d) { dormito += d; };
  destroy_closed_call_window(finestre, "chiamata-1", dormi);
  EXPECT_EQ(dormito, 5s);
  // The window goes on the UI thread, once its loop turns.
  EXPECT_TRUE(finestre.esiste("chiamata-1"));
  finestre.gira();
  EXPECT_FALSE(finestre.esiste("chiamata-1"));
  // One that went by itself meanwhile is not looked for.
  destroy_closed_call_window(finestre, "chiamata-1", dormi);
  finestre.gira();
  EXPECT_FALSE(finestre.esiste("chiamata-1"));
}

}  // namespace
}  // namespace qv::desktop::test
