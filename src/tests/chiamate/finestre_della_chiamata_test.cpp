// The call-window thread on the headless shell: a delivery that presents opens "chiamata-1" with
// its actions queued from the last "presenta" and wakes the page; a later one queues and wakes
// again; a closing leaves the window in view with the call's end and destroys it once its delay
// has passed on a virtual clock; the next presentation opens "chiamata-2". And how a delivery is
// read.

#include "chiamate/finestre_della_chiamata.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "chiamate/schermo_di_prova.hpp"
#include "chiamate/tempo_di_prova.hpp"
#include "sistema/guscio/senza_testa.hpp"
#include "sistema/server_del_suono_muto.hpp"
#include "sistema/webrtc/connessione_finta.hpp"

namespace qv::desktop::test {
namespace {

using namespace std::chrono_literals;

std::vector<chiamata::AzioneMedia> lotto(const std::vector<std::string_view>& cose) {
  std::vector<chiamata::AzioneMedia> azioni;
  for (auto cosa : cose) azioni.push_back(chiamata::azione_media_semplice(std::string(cosa)));
  return azioni;
}

chiamata::AzioneMedia velo(std::optional<bool> acceso) {
  auto a = chiamata::azione_media_semplice("velo");
  a.acceso = acceso;
  return a;
}

// "velo+" and "velo-" carry the veil on and off, "velo?" no value.
std::vector<chiamata::AzioneMedia> lotto_con_velo(const std::vector<std::string_view>& cose) {
  std::vector<chiamata::AzioneMedia> azioni;
  for (auto cosa : cose) {
    if (cosa == "velo+") {
      azioni.push_back(velo(true));
    } else if (cosa == "velo-") {
      azioni.push_back(velo(false));
    } else if (cosa == "velo?") {
      azioni.push_back(velo(std::nullopt));
    } else {
      azioni.push_back(chiamata::azione_media_semplice(std::string(cosa)));
    }
  }
  return azioni;
}

TEST(LetturaDelLotto, AClosingCountsOnlyWhenNoPresentationFollowsItAndTheLastWordOnTheVeilHolds) {
  struct Caso {
    std::vector<std::string_view> cose;
    bool presenta;
    bool chiudi;
    std::optional<bool> velo;
  };
  for (const auto& c : std::vector<Caso>{{{"audio"}, false, false, std::nullopt},
                                         {{"presenta", "audio"}, true, false, false},
                                         {{"chiudi-finestra"}, false, true, false},
                                         {{"chiudi-finestra", "presenta"}, true, false, false},
                                         {{"presenta", "chiudi-finestra"}, true, true, false},
                                         {{"velo+"}, false, false, true},
                                         {{"velo+", "velo?"}, false, false, true},
                                         {{"velo?"}, false, false, std::nullopt},
                                         {{"velo+", "velo-"}, false, false, false},
                                         {{"velo-", "velo+", "audio"}, false, false, true},
                                         {{"velo+", "presenta"}, true, false, false},
                                         {{"presenta", "velo+"}, true, false, true},
                                         {{"chiudi-finestra", "velo+"}, false, true, true}}) {
    const auto letto = chiamate::read_batch(lotto_con_velo(c.cose));
    EXPECT_EQ(letto.presenta, c.presenta);
    EXPECT_EQ(letto.chiudi, c.chiudi);
    EXPECT_EQ(letto.velo, c.velo) << c.cose.size();
  }
}

struct FinestreDellaChiamata : ::testing::Test {
  guscio::GuscioSenzaTesta guscio{[](guscio::RichiestaDellaPagina) {}};
  chiamate::FinestraCorrente corrente;
  std::shared_ptr<chiamate::CanaleDellaFinestra> canale = std::make_shared<chiamate::CanaleDellaFinestra>();
  std::shared_ptr<TempoDiProva> tempo = std::make_shared<TempoDiProva>();
  std::atomic<int> fallite{0};
  std::atomic<bool> finito{false};
  // The close button keeps the window open while `tieni` says so.
  std::atomic<bool> tieni{false};
  std::vector<std::string> chiuse;  // on the UI thread only
  chiamate::CompagniDellaFinestra compagni{[this](std::string) { ++fallite; }, nullptr,
                                           [this](const std::string& etichetta) {
                                             chiuse.push_back(etichetta);
                                             return tieni.load();
                                           },
                                           tempo->dormi()};
  SchermoDiProva schermo{guscio, corrente};
  std::thread filo{[this] {
    chiamate::gestisci_finestre_della_chiamata(schermo.schermo, canale, compagni);
    finito = true;
  }};

  ~FinestreDellaChiamata() override {
    canale->chiudi();
    tempo->lascia();
    // The thread's last window work waits on this, the UI thread.
    while (!finito) {
      guscio.gira();
      std::this_thread::sleep_for(1ms);
    }
    filo.join();
  }

  // Turns the UI loop until the condition holds, for at most a minute.
  bool fino_a(const std::function<bool()>& condizione) {
    const auto limite = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < limite) {
      guscio.gira();
      if (condizione()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  std::size_t sveglie(std::string_view etichetta) {
    const auto scritti = guscio.valutati(etichetta);
    return static_cast<std::size_t>(std::count(scritti.begin(), scritti.end(), std::string(chiamate::kScriptSveglia)));
  }
  // Once the thread has slept out the delay `quanti` times over, the time passes it.
  bool passa(esecuzione::Durata ritardo, std::size_t quanti = 1) {
    if (!fino_a([&] { return tempo->dormono(ritardo) == quanti; })) return false;
    tempo->avanza(ritardo);
    return true;
  }
  // The step is done once the delay has passed, not a moment before: by then the thread has
  // handled a wake-up of "chiamata-1" sent after the delivery that armed the delay, whose own
  // wake-up was the `sveglie_fatte`th.
  void expect_done_when_the_delay_passes(esecuzione::Durata ritardo, std::size_t sveglie_fatte,
                                         const std::function<bool()>& fatto) {
    ASSERT_TRUE(fino_a([&] { return tempo->dormono(ritardo) == 1; }));
    tempo->avanza(ritardo - 1ms);
    canale->manda(chiamate::Sveglia{});
    ASSERT_TRUE(fino_a([&] { return sveglie("chiamata-1") == sveglie_fatte + 1; }));
    EXPECT_FALSE(fatto());
    EXPECT_TRUE(guscio.visibile("chiamata-1"));
    EXPECT_EQ(tempo->dormienti(), 1U);
    tempo->avanza(1ms);
    EXPECT_TRUE(fino_a(fatto));
  }
  bool logged(std::string_view riga) {
    const auto righe = schermo.log();
    return std::find(righe.begin(), righe.end(), riga) != righe.end();
  }
  std::size_t quante(std::string_view riga) {
    const auto righe = schermo.log();
    return static_cast<std::size_t>(std::count(righe.begin(), righe.end(), riga));
  }
  bool coperta(std::string_view etichetta) {
    std::lock_guard l(schermo.stato.lock);
    return schermo.stato.coperture.contains(etichetta);
  }
  std::vector<std::string> in_coda() {
    std::lock_guard l(corrente.lock);
    std::vector<std::string> cose;
    for (const auto& a : corrente.azioni) cose.push_back(a.cosa);
    return cose;
  }
};

TEST_F(FinestreDellaChiamata, APresentationOpensTheWindowAndAClosingDestroysItLater) {
  canale->manda(lotto({"audio", "presenta", "offerta"}));
  ASSERT_TRUE(fino_a([&] { return sveglie("chiamata-1") == 1; }));
  EXPECT_EQ(in_coda(), (std::vector<std::string>{"presenta", "offerta"}));
  {
    std::lock_guard l(corrente.lock);
    EXPECT_EQ(corrente.etichetta, std::optional<std::string>("chiamata-1"));
  }
  canale->manda(lotto({"muto"}));
  canale->manda(chiamate::Sveglia{});
  ASSERT_TRUE(fino_a([&] { return sveglie("chiamata-1") == 3; }));
  EXPECT_EQ(in_coda(), (std::vector<std::string>{"presenta", "offerta", "muto"}));
  // Closed, the window stays in view, woken to draw the call's end, until its delay has passed.
  canale->manda(lotto({"chiudi-finestra"}));
  ASSERT_TRUE(fino_a([&] { return sveglie("chiamata-1") == 4; }));
  EXPECT_TRUE(guscio.visibile("chiamata-1"));
  ASSERT_TRUE(passa(chiamate::kDistruggiDopo));
  ASSERT_TRUE(fino_a([&] { return !guscio.esiste("chiamata-1"); }));
  EXPECT_EQ(in_coda(), std::vector<std::string>{});
  canale->manda(lotto({"presenta"}));
  ASSERT_TRUE(fino_a([&] { return guscio.esiste("chiamata-2") && sveglie("chiamata-2") == 1; }));
  EXPECT_EQ(fallite, 0);
}

// The call's end is read on the window: in view up to the last moment of its delay, gone then.
TEST_F(FinestreDellaChiamata, AClosedWindowStaysInViewUntilItsDelayHasPassedOnTheClock) {
  canale->manda(lotto({"presenta"}));
  ASSERT_TRUE(fino_a([&] { return sveglie("chiamata-1") == 1; }));
  canale->manda(lotto({"chiudi-finestra"}));
  expect_done_when_the_delay_passes(chiamate::kDistruggiDopo, 2, [&] { return !guscio.esiste("chiamata-1"); });
  EXPECT_FALSE(guscio.visibile("chiamata-1"));
}

TEST_F(FinestreDellaChiamata, AVeilOffUncoversWhenItsDelayHasPassedOnTheClock) {
  ASSERT_TRUE(guscio.crea_finestra({.etichetta = "principale", .pagina = "/index.html", .titolo = "Morvane"}, {}));
  canale->manda(lotto_con_velo({"presenta"}));
  canale->manda(lotto_con_velo({"velo+"}));
  ASSERT_TRUE(fino_a([&] { return guscio.esiste(chiamate::kIndicatore) && sveglie("chiamata-1") == 2; }));
  canale->manda(lotto_con_velo({"velo-"}));
  expect_done_when_the_delay_passes(chiamate::kScopriDopo, 3, [&] {
    return logged("schermo condivisione=finita") && !guscio.esiste(chiamate::kIndicatore);
  });
  EXPECT_TRUE(guscio.esiste("chiamata-1"));
}

TEST_F(FinestreDellaChiamata, TheCloseButtonAsksWithTheWindowsLabelWhetherItStays) {
  canale->manda(lotto({"presenta"}));
  ASSERT_TRUE(fino_a([&] { return sveglie("chiamata-1") == 1; }));
  tieni = true;
  EXPECT_TRUE(guscio.chiudi("chiamata-1"));
  EXPECT_TRUE(guscio.esiste("chiamata-1"));
  tieni = false;
  EXPECT_FALSE(guscio.chiudi("chiamata-1"));
  EXPECT_FALSE(guscio.esiste("chiamata-1"));
  EXPECT_EQ(chiuse, (std::vector<std::string>{"chiamata-1", "chiamata-1"}));
}

// A veil off ends the cover only once its delay ran out: a veil on before then keeps it.
TEST_F(FinestreDellaChiamata, AVeilOffFollowedSoonByAVeilOnKeepsTheCover) {
  ASSERT_TRUE(guscio.crea_finestra({.etichetta = "principale", .pagina = "/index.html", .titolo = "Morvane"}, {}));
  // Queued together: the thread waits on this thread for the first cover's windows meanwhile.
  canale->manda(lotto_con_velo({"velo+"}));
  canale->manda(lotto_con_velo({"velo-"}));
  canale->manda(lotto_con_velo({"velo+"}));
  canale->manda(lotto_con_velo({"velo-"}));
  // Both veils off were at the same instant; the first one's delay, called off, ends unheeded.
  ASSERT_TRUE(passa(chiamate::kScopriDopo, 2));
  ASSERT_TRUE(fino_a([&] { return logged("schermo condivisione=finita"); }));
  EXPECT_EQ(quante("schermo condivisione=coperta"), 1U);
  EXPECT_EQ(quante("schermo condivisione=finita"), 1U);
  EXPECT_FALSE(guscio.esiste(chiamate::kIndicatore));
}

// A new call window brings the windows back at once, then is made: black in our share from its
// making, but left to the next veil.
TEST_F(FinestreDellaChiamata, APresentationUncoversAtOnceAndTheNextVeilCoversTheNewWindow) {
  ASSERT_TRUE(guscio.crea_finestra({.etichetta = "principale", .pagina = "/index.html", .titolo = "Morvane"}, {}));
  canale->manda(lotto_con_velo({"velo+"}));
  ASSERT_TRUE(fino_a([&] { return guscio.esiste(chiamate::kIndicatore); }));
  canale->manda(lotto_con_velo({"presenta"}));
  ASSERT_TRUE(fino_a([&] { return sveglie("chiamata-1") == 1; }));
  EXPECT_TRUE(logged("schermo condivisione=finita"));
  EXPECT_FALSE(guscio.esiste(chiamate::kIndicatore));
  EXPECT_FALSE(coperta("chiamata-1"));
  EXPECT_TRUE(schermo.maschera.annerita(*guscio.maniglia("chiamata-1")));
  canale->manda(lotto_con_velo({"velo+"}));
  ASSERT_TRUE(fino_a([&] { return sveglie("chiamata-1") >= 2; }));
  EXPECT_TRUE(coperta("chiamata-1"));
  EXPECT_TRUE(coperta("principale"));
  EXPECT_EQ(quante("schermo condivisione=coperta"), 2U);
  // The window's end takes it out of the cover and its handle out of the mask.
  const auto maniglia = *guscio.maniglia("chiamata-1");
  canale->manda(lotto_con_velo({"chiudi-finestra"}));
  // The closing turns the veil off too, so both delays run, beside the one the presentation's
  // veil off armed and its uncover called off at once.
  ASSERT_TRUE(fino_a([&] { return tempo->dormono(chiamate::kScopriDopo) == 2; }));
  ASSERT_TRUE(passa(chiamate::kDistruggiDopo));
  ASSERT_TRUE(fino_a([&] { return !guscio.esiste("chiamata-1"); }));
  EXPECT_FALSE(coperta("chiamata-1"));
  EXPECT_FALSE(schermo.maschera.annerita(maniglia));
}

TEST_F(FinestreDellaChiamata, TheThreadsEndUncovers) {
  ASSERT_TRUE(guscio.crea_finestra({.etichetta = "principale", .pagina = "/index.html", .titolo = "Morvane"}, {}));
  canale->manda(lotto_con_velo({"velo+"}));
  ASSERT_TRUE(fino_a([&] { return guscio.esiste(chiamate::kIndicatore); }));
  canale->chiudi();
  ASSERT_TRUE(fino_a([&] { return finito.load(); }));
  EXPECT_TRUE(logged("schermo condivisione=finita"));
  EXPECT_FALSE(guscio.esiste(chiamate::kIndicatore));
  EXPECT_EQ(schermo.maschera.finestre(), std::vector<ManigliaNativa>{});
}

// The call window is black in our share from its making, so a protected screen received later
// finds nothing to do.
TEST_F(FinestreDellaChiamata, AProtectedScreenReceivedFindsTheCallWindowAlreadyBlack) {
  canale->manda(lotto_con_velo({"presenta"}));
  ASSERT_TRUE(fino_a([&] { return sveglie("chiamata-1") == 1; }));
  canale->manda(chiamate::SchermoProtetto{true});
  canale->manda(chiamate::Sveglia{});
  ASSERT_TRUE(fino_a([&] { return sveglie("chiamata-1") >= 2; }));
  EXPECT_EQ(schermo.log(), std::vector<std::string>{});
  std::lock_guard l(schermo.stato.lock);
  EXPECT_TRUE(schermo.stato.schermo_protetto_ricevuto);
}

// The call-window thread on the headless shell, with a media stack on fake connections that go
// direct; the shell's own thread is the test's, which turns it while it waits.
struct BancoConIMedia {
  guscio::GuscioSenzaTesta guscio{[](guscio::RichiestaDellaPagina) {}};
  chiamate::FinestraCorrente corrente;
  std::shared_ptr<chiamate::CanaleDellaFinestra> canale = std::make_shared<chiamate::CanaleDellaFinestra>();
  std::shared_ptr<TempoDiProva> tempo = std::make_shared<TempoDiProva>();
  webrtc::FabbricaFinta fabbrica;
  chiamate::MediaDellaFinestra media;
  std::atomic<bool> finito{false};
  SchermoDiProva schermo{guscio, corrente};
  std::thread filo;

  // With a tone in place of the session's sound the window hears that the PC has none; the
  // system's sound asks the session's sound server as the program does, but waits for its answer
  // until the server lets go, so that a slow machine never ends a held question first.
  explicit BancoConIMedia(webrtc::Suono suono)
      : media({fabbrica.apri(), suono, {}, {}, {}, {}, {},
                suono == webrtc::Suono::DelSistema ? chiamate::domanda_del_suono(canale, std::chrono::minutes(10))
                                                   : nullptr},
              rapporti()),
        filo([this] {
          chiamate::gestisci_finestre_della_chiamata(schermo.schermo, canale, {[](std::string) {}, &media, {}, tempo->dormi()});
          finito = true;
        }) {}

  ~BancoConIMedia() {
    canale->chiudi();
    tempo->lascia();
    EXPECT_TRUE(gira_fino_a([&] { return finito.load(); }));
    filo.join();
  }

  static chiamate::RapportiDeiMedia rapporti() {
    chiamate::RapportiDeiMedia r;
    r.segnale = [](chiamate::SegnaleDellaFinestra) {};
    r.misure = [](chiamata::evento::Misure) {};
    r.log_line = [](std::string) {};
    // Direct, so that a connection without servers is built at once.
    r.server_per = [](std::uint64_t) { return std::nullopt; };
    r.politica = [](std::uint64_t) { return chiamate::PoliticaDellaConnessione{false, true}; };
    return r;
  }

  bool gira_fino_a(const std::function<bool()>& condizione) {
    const auto limite = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < limite) {
      guscio.gira();
      if (condizione()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }

  static chiamata::AzioneMedia costruisci(std::uint64_t conn) {
    auto a = chiamata::azione_media_semplice("costruisci");
    a.conn = conn;
    return a;
  }
  std::size_t aperte() const { return fabbrica.connessioni().size(); }
  bool chiusa(std::size_t i) const { return fabbrica.connessioni()[i]->registro().chiusa; }
  std::size_t detto(const std::string& etichetta, const std::string& script) {
    return static_cast<std::size_t>(std::ranges::count(guscio.valutati(etichetta), script));
  }
};

// With a media stack, each delivery is played as the current window takes it, and the
// window's end closes its connections.
TEST(FinestreConIMedia, EachDeliveryIsPlayedFromTheWindowsQueueAndTheWindowsEndClosesItsConnections) {
  BancoConIMedia b{webrtc::Suono::Tono};
  const auto costruisci = BancoConIMedia::costruisci;
  b.canale->manda(std::vector<chiamata::AzioneMedia>{chiamata::azione_media_semplice("presenta"), costruisci(1)});
  EXPECT_TRUE(b.gira_fino_a([&] { return b.aperte() == 1; }));
  {
    std::lock_guard l(b.corrente.lock);
    EXPECT_TRUE(b.corrente.azioni.empty());
  }
  // Each wake after the build tells the page what the PC lacks.
  const auto mancanze = chiamate::script_delle_mancanze({true, false, {}});
  EXPECT_EQ(b.detto("chiamata-1", mancanze), 0u);
  b.canale->manda(chiamate::Sveglia{});
  EXPECT_TRUE(b.gira_fino_a([&] { return b.detto("chiamata-1", mancanze) == 1; }));
  // A new window replaces the old one and its connections.
  b.canale->manda(std::vector<chiamata::AzioneMedia>{chiamata::azione_media_semplice("presenta"), costruisci(2)});
  EXPECT_TRUE(b.gira_fino_a([&] { return b.aperte() == 2 && b.chiusa(0) && b.guscio.esiste("chiamata-2"); }));
  EXPECT_FALSE(b.chiusa(1));
  // Closed, the window's connections go at once; the window stays for its end to be read.
  b.canale->manda(std::vector<chiamata::AzioneMedia>{chiamata::azione_media_semplice("chiudi-finestra")});
  EXPECT_TRUE(b.gira_fino_a([&] { return b.tempo->dormono(chiamate::kDistruggiDopo) == 1 && b.chiusa(1); }));
  EXPECT_TRUE(b.guscio.visibile("chiamata-2"));
  b.tempo->avanza(chiamate::kDistruggiDopo);
  EXPECT_TRUE(b.gira_fino_a([&] { return !b.guscio.esiste("chiamata-2"); }));

  // A connection this PC could not make: the window that shows the call's end hears why, on each
  // wake until it goes.
  b.fabbrica.rifiuta(true);
  b.canale->manda(std::vector<chiamata::AzioneMedia>{chiamata::azione_media_semplice("presenta"), costruisci(3)});
  EXPECT_TRUE(b.gira_fino_a([&] { return b.guscio.esiste("chiamata-3"); }));
  b.canale->manda(std::vector<chiamata::AzioneMedia>{chiamata::azione_media_semplice("chiudi-finestra")});
  const auto perche = chiamate::script_delle_mancanze({false, false, "connessione finta rifiutata"});
  EXPECT_TRUE(b.gira_fino_a([&] { return b.detto("chiamata-3", perche) == 1; }));
  b.canale->manda(chiamate::Sveglia{});
  EXPECT_TRUE(b.gira_fino_a([&] { return b.detto("chiamata-3", perche) == 2; }));
  EXPECT_TRUE(b.guscio.visibile("chiamata-3"));
}

// A sound server that accepts and never answers holds no call window: the window thread asks it
// once per call, on a thread of its own, and answers what it is sent while the question waits,
// building none of the call's connections; once the server lets the question go unanswered, they
// are built, and the call goes on with no microphone or speaker, as the window is told.
TEST(FinestreConIMedia, ASoundServerThatNeverAnswersHoldsNeitherTheWindowThreadNorItsCall) {
  ServerDelSuonoMuto muto;
  BancoConIMedia b{webrtc::Suono::DelSistema};
  const auto costruisci = BancoConIMedia::costruisci;
  const auto sveglie = [&](const std::string& etichetta) {
    return b.detto(etichetta, std::string(chiamate::kScriptSveglia));
  };
  b.canale->manda(std::vector<chiamata::AzioneMedia>{chiamata::azione_media_semplice("presenta"), costruisci(1),
                                                     costruisci(2), costruisci(3)});
  ASSERT_TRUE(b.gira_fino_a([&] { return muto.accettati() == 1 && sveglie("chiamata-1") == 1; }));
  b.canale->manda(chiamate::Sveglia{});
  ASSERT_TRUE(b.gira_fino_a([&] { return sveglie("chiamata-1") >= 2; }));
  // Answered while the question is still held: nothing has waited it out.
  EXPECT_FALSE(muto.qualcuno_ha_lasciato());
  EXPECT_EQ(b.aperte(), 0u);
  EXPECT_EQ(muto.accettati(), 1u);

  muto.lascia();
  ASSERT_TRUE(b.gira_fino_a([&] { return b.aperte() == 3; }));
  for (const auto& connessione : b.fabbrica.connessioni()) EXPECT_FALSE(connessione->registro().opzioni.server_del_suono);
  b.canale->manda(chiamate::Sveglia{});
  const auto senza_suono = chiamate::script_delle_mancanze({true, false, {}});
  EXPECT_TRUE(b.gira_fino_a([&] { return b.detto("chiamata-1", senza_suono) >= 1; }));
  EXPECT_EQ(muto.accettati(), 1u);

  // The next call asks again.
  b.canale->manda(std::vector<chiamata::AzioneMedia>{chiamata::azione_media_semplice("presenta"), costruisci(4)});
  EXPECT_TRUE(b.gira_fino_a([&] { return b.aperte() == 4; }));
  EXPECT_EQ(muto.accettati(), 2u);
}

}  // namespace
}  // namespace qv::desktop::test
