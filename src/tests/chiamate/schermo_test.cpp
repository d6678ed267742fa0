// The cover of the windows during a screen share, on the headless shell, run from the test's
// thread (the shell's UI thread, so every window operation is done at once): what each kind of
// system makes of a window and logs, the indicator, what comes back after the share, the main
// window's own rule, the capture guard, and a protected screen received.

#include "chiamate/schermo.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chiamate/schermo_di_prova.hpp"
#include "sistema/guscio/senza_testa.hpp"
#include "viste/cattura.hpp"
#include "viste/protezione.hpp"

namespace qv::desktop::test {
namespace {

using chiamate::CoperturaFinestra;

// The start of the log when a window cannot be excluded because the system has no such means, as
// against a system that answers with an error, whose text then stands in the brackets. Tests
// compare it letter by letter.
constexpr std::string_view kNonEsclude =
    "schermo esclusione=non-riuscita (questo sistema non esclude le finestre dalle catture degli altri programmi)";

// The order of the members matters: prova keeps references to guscio and corrente, so they are
// built before it and destroyed after it. Its lambda reads protezione at the time of the call, so
// a test may set the pointer later; until then the main window has no rule of its own.
struct Copertura : ::testing::Test {
  guscio::GuscioSenzaTesta guscio{[](guscio::RichiestaDellaPagina) {}};
  chiamate::FinestraCorrente corrente;
  std::shared_ptr<Protezione> protezione;
  SchermoDiProva prova{guscio, corrente, [this] { return protezione.get(); }};
  chiamate::Schermo& schermo = prova.schermo;

  // A failed ASSERT here leaves this helper and not the test that called it; the test goes on and
  // fails further down as well.
  void apri(const std::string& etichetta, bool visibile = true) {
    ASSERT_TRUE(guscio.crea_finestra({.etichetta = etichetta, .pagina = "/index.html", .titolo = "Morvane"}, {}));
    if (visibile) {
      ASSERT_TRUE(guscio.mostra(etichetta));
    }
  }
  void corrente_e(std::optional<std::string> etichetta) {
    std::lock_guard l(corrente.lock);
    corrente.etichetta = std::move(etichetta);
  }
  // A window that does not exist or has no native handle also gives false, so a false answer alone
  // does not prove that a window is there and unblackened.
  bool nera(std::string_view etichetta) {
    auto maniglia = guscio.maniglia(etichetta);
    return maniglia && prova.maschera.annerita(*maniglia);
  }
  // Gives back a copy made under the lock, so the caller can look at it after the lock is
  // released; nullopt means that the cover holds no such window.
  std::optional<CoperturaFinestra> coperta(std::string_view etichetta) {
    std::lock_guard l(prova.stato.lock);
    auto trovata = prova.stato.coperture.find(etichetta);
    if (trovata == prova.stato.coperture.end()) return std::nullopt;
    return trovata->second;
  }
  // The log from its `da`-th line on.
  std::vector<std::string> log_da(std::size_t da) {
    // Counted from zero, so the size of the log taken before a step gives just the lines the step
    // added. A start past the end is cut to the size and gives an empty list instead of an
    // iterator out of range.
    auto righe = prova.log();
    return {righe.begin() + static_cast<std::ptrdiff_t>(std::min(da, righe.size())), righe.end()};
  }
};

TEST(CopertureDelloSchermo, PassesOverTheIndicatorAndTheWindowsAlreadyCovered) {
  struct Caso {
    std::vector<std::string> etichette;
    std::vector<std::string> attese;
  };
  const std::map<std::string, int, std::less<>> coperte = {{"principale", 1}, {"chiamata-2", 1}};
  auto coperta = [&](std::string_view e) { return coperte.contains(e); };
  // In the first row "principale" is already covered and "schermo-in-corso" is the indicator, so
  // "chiamata-1" is the one label given. The second row shows that the indicator is known by its
  // exact label: another capital or one more character makes it a window to cover.
  for (const auto& c : {Caso{{"principale", "schermo-in-corso", "chiamata-1"}, {"chiamata-1"}},
                        Caso{{"Schermo-in-corso", "schermo-in-corso2"}, {"Schermo-in-corso", "schermo-in-corso2"}},
                        Caso{{}, {}}, Caso{{"principale", "chiamata-2"}, {}}}) {
    std::size_t cursore = 0;
    std::vector<std::string> date;
    while (auto e = chiamate::next_label_to_cover(c.etichette, cursore, coperta)) date.push_back(*e);
    EXPECT_EQ(date, c.attese);
    // The cursor has to end past the last label even when the last ones are skipped; asking again
    // then gives nothing instead of starting over.
    EXPECT_EQ(cursore, c.etichette.size());
    EXPECT_FALSE(chiamate::next_label_to_cover(c.etichette, cursore, coperta));
  }
}

TEST(TipoDellaFinestra, LogLinesNameEachWindowByItsLabel) {
  struct Caso {
    std::string_view etichetta, tipo;
  };
  // A call window is known by the prefix "chiamata-", hyphen included: "chiamata-" alone passes
  // and "chiamata" does not. The main window and the indicator need their whole label, so
  // "principale2" is "altra".
  for (const auto& c : std::vector<Caso>{{"principale", "messaggi"},
                                         {"chiamata-1", "chiamata"},
                                         {"chiamata-", "chiamata"},
                                         {"chiamata", "altra"},
                                         {"schermo-in-corso", "indicatore"},
                                         {"principale2", "altra"}}) {
    EXPECT_EQ(chiamate::kind_of_window(c.etichetta), c.tipo) << c.etichetta;
  }
}

TEST(PostoDellIndicatore, AtTheTopOfItsMonitorInTheMiddleWithWhatIsNotPositiveTakenAsNothing) {
  struct Caso {
    guscio::Collocazione dove;
    std::pair<int, int> posto;
  };
  // The position is the monitor's left edge plus half of the width left over, and its top plus 8.
  // In the first row 100 + (1920 - 320) / 2 = 900 and 50 + 8 = 58. In the second, 1599 / 2 is cut
  // to 799. A window wider than its monitor sticks out on both sides: (1000 - 1100) / 2 = -50. A
  // monitor width of -5 counts as 0 and gives -160; a window width of -40 counts as 0 and gives 10
  // + 400 = 410.
  for (const auto& c : std::vector<Caso>{{{100, 50, 1920, 320}, {900, 58}},
                                         {{-1920, 0, 1920, 321}, {-1920 + 799, 8}},
                                         {{0, 0, 1000, 1100}, {-50, 8}},
                                         {{0, 0, -5, 320}, {-160, 8}},
                                         {{10, 20, 800, -40}, {410, 28}}}) {
    EXPECT_EQ(chiamate::top_centre(c.dove), c.posto) << c.dove.larghezza_del_monitor << " " << c.dove.larghezza;
  }
}

TEST(SchermoRicevuto, OnlyAnotherParticipantsProtectedScreenCounts) {
  const auto schermo = [](bool mio, bool protetto) {
    chiamata::SchermoDellaVista s;
    s.mio = mio;
    s.protetto = protetto;
    return s;
  };
  chiamata::CallView vista;
  EXPECT_FALSE(chiamate::receives_protected_screen(vista));
  // One screen is protected but ours, the other is someone else's but not protected. The two
  // conditions must hold for the same screen, so together these still give false.
  vista.schermi = {schermo(true, true), schermo(false, false)};
  EXPECT_FALSE(chiamate::receives_protected_screen(vista));
  vista.schermi.push_back(schermo(false, true));
  EXPECT_TRUE(chiamate::receives_protected_screen(vista));
}

TEST(PrendiLeCoperture, InLabelByteOrderWithWhatStaysExcludedAndWhatIsShownAgain) {
  chiamate::StatoDelloSchermo stato;
  stato.attivo = true;
  stato.schermo_protetto_ricevuto = true;
  // Each entry says whether the window was excluded before the share, whether it was visible, and
  // what the cover made of it. A window stays excluded if it was so before, or if it is a call
  // window while a protected screen is received; it is shown again if it was visible and the cover
  // hid it. So "chiamata-9" gets both, "chiamata-10" was not visible and is not shown, and
  // "chiamat", which lacks the prefix, gets neither.
  stato.coperture = {{"principale", {true, true, chiamate::kNera}},
                     {"chiamata-9", {false, true, chiamate::kNascosta}},
                     {"chiamata-10", {false, false, chiamate::kNascosta}},
                     {"altra", {false, true, chiamate::kNascosta}},
                     {"chiamat", {false, true, chiamate::kEsclusa}}};
  // Taking the covers also empties the state, so the returned list is then the one record of what
  // has to be put back.
  const auto presi = chiamate::prendi_le_coperture(stato);
  EXPECT_FALSE(stato.attivo);
  EXPECT_TRUE(stato.coperture.empty());
  struct Atteso {
    std::string etichetta;
    bool resta, mostra;
  };
  // Byte order, not number order: "chiamata-10" comes before "chiamata-9" because '1' is lower
  // than '9'.
  const std::vector<Atteso> attesi{{"altra", false, true},
                                   {"chiamat", false, false},
                                   {"chiamata-10", true, false},
                                   {"chiamata-9", true, true},
                                   {"principale", true, false}};
  ASSERT_EQ(presi.size(), attesi.size());
  for (std::size_t i = 0; i < attesi.size(); ++i) {
    EXPECT_EQ(presi[i].etichetta, attesi[i].etichetta);
    EXPECT_EQ(presi[i].resta, attesi[i].resta) << attesi[i].etichetta;
    EXPECT_EQ(presi[i].mostra, attesi[i].mostra) << attesi[i].etichetta;
  }
}

TEST(TuttoCoperto, OnlyAnActiveCoverOfAtLeastOneWindowNoneLeftUncovered) {
  chiamate::StatoDelloSchermo stato;
  EXPECT_FALSE(chiamate::tutto_coperto(stato));
  // An entry with default values counts as covered, as the check after the flag is set shows; here
  // the answer is false just because the cover is not active.
  stato.coperture = {{"principale", {}}};
  EXPECT_FALSE(chiamate::tutto_coperto(stato));
  stato.attivo = true;
  EXPECT_TRUE(chiamate::tutto_coperto(stato));
  stato.coperture["altra"] = {false, true, chiamate::kNascosta};
  EXPECT_TRUE(chiamate::tutto_coperto(stato));
  // One window left uncovered is enough to undo the answer, however many others are covered.
  stato.coperture["chiamata-1"] = {false, true, chiamate::kScoperta};
  EXPECT_FALSE(chiamate::tutto_coperto(stato));
  // Still active, but with nothing covered. A plain "no window is uncovered" would be true of an
  // empty list, so the empty case has to be refused on its own.
  stato.coperture.clear();
  EXPECT_FALSE(chiamate::tutto_coperto(stato));
}

// Each kind of system, from one that excludes the window to one that can neither exclude,
// blacken nor hide it: the window's outcome, the log, the mask and the indicator.
TEST_F(Copertura, EachSystemCoversTheWindowAsFarAsItCanAndSaysWhatItDid) {
  struct Caso {
    std::string_view nome;
    std::expected<guscio::Catture, std::string> catture;
    bool senza_maniglie;
    bool bloccate;
    std::uint8_t esito;
    std::vector<std::string> log;
    bool indicatore;
  };
  const std::string guasto = "il compositore non risponde";
  // The steps go down in order: exclude, blacken in our own share, hide, leave as it is.
  // Blackening needs a native handle, so the rows without handles log a failed "ripiego" and go on
  // to hiding. The last row also blocks the windows, so hiding fails and the share is logged as
  // "scoperta". Without a handle the indicator cannot be shielded either, and it is given up
  // rather than shown unprotected.
  const std::vector<Caso> casi{
      {"X11", guscio::Catture::NonDisponibile, false, false, chiamate::kNera,
       {std::string(kNonEsclude), "schermo finestra=messaggi copertura=nera", "schermo condivisione=coperta"}, true},
      {"esclude", guscio::Catture::Escluse, false, false, chiamate::kEsclusa, {"schermo condivisione=coperta"}, true},
      {"nasconde", std::unexpected(guasto), true, false, chiamate::kNascosta,
       {"schermo esclusione=non-riuscita (il compositore non risponde)",
        "schermo ripiego=non-riuscito (la finestra principale non ha una maniglia nativa)",
        "schermo finestra=messaggi copertura=nascosta", "schermo condivisione=coperta",
        "schermo indicatore=assente (non-protetto (la finestra schermo-in-corso non ha una maniglia nativa))"},
       false},
      {"niente", std::unexpected(guasto), true, true, chiamate::kScoperta,
       {"schermo esclusione=non-riuscita (il compositore non risponde)",
        "schermo ripiego=non-riuscito (la finestra principale non ha una maniglia nativa)",
        "schermo finestra=messaggi copertura=scoperta", "schermo condivisione=scoperta",
        "schermo indicatore=assente (non-protetto (la finestra schermo-in-corso non ha una maniglia nativa))"},
       false},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    // A new shell, state and mask for each row, so no window, black or log line of one system is
    // counted for the next.
    guscio::GuscioSenzaTesta finestre{[](guscio::RichiestaDellaPagina) {}};
    chiamate::FinestraCorrente nessuna;
    SchermoDiProva s{finestre, nessuna};
    ASSERT_TRUE(finestre.crea_finestra({.etichetta = "principale", .pagina = "/index.html", .titolo = "Morvane"}, {}));
    ASSERT_TRUE(finestre.mostra("principale"));
    finestre.simula_catture(c.catture);
    finestre.simula_senza_maniglie(c.senza_maniglie);
    finestre.simula_finestre_bloccate(c.bloccate);
    chiamate::copri_le_finestre(s.schermo);
    EXPECT_EQ(s.log(), c.log);
    {
      std::lock_guard l(s.stato.lock);
      ASSERT_EQ(s.stato.coperture.size(), 1U);
      EXPECT_EQ(s.stato.coperture.begin()->second.esito, c.esito);
      // This is how the window was before the cover, so it is true even in the row where the cover
      // has hidden it; the uncover relies on it to know what to show again.
      EXPECT_TRUE(s.stato.coperture.begin()->second.visibile);
    }
    EXPECT_EQ(finestre.esiste(chiamate::kIndicatore), c.indicatore);
    // The mask is compared whole and in order, the main window first and then the indicator. On
    // the system that excludes, the main window is not in it but the indicator still is.
    std::vector<ManigliaNativa> nere;
    if (c.esito == chiamate::kNera) nere.push_back(*finestre.maniglia("principale"));
    if (c.indicatore) nere.push_back(*finestre.maniglia(chiamate::kIndicatore));
    EXPECT_EQ(s.maschera.finestre(), nere);
    // Blackened and excluded windows stay on the user's screen. In the last row the window is
    // visible because it could not be hidden, which is the case logged as "scoperta".
    EXPECT_EQ(finestre.visibile("principale"), c.esito == chiamate::kNera || c.esito == chiamate::kEsclusa || c.bloccate);

    // The share ends on a system that answers again: everything comes back, the mask empties.
    finestre.simula_catture(guscio::Catture::NonDisponibile);
    finestre.simula_senza_maniglie(false);
    finestre.simula_finestre_bloccate(false);
    // Restoring that succeeds is silent: the end of the share is the one line that may be added,
    // and a failed window would add another.
    const auto prima = s.log().size();
    chiamate::scopri_le_finestre(s.schermo);
    EXPECT_EQ(s.log().size(), prima + 1);
    EXPECT_EQ(s.log().back(), "schermo condivisione=finita");
    EXPECT_TRUE(finestre.visibile("principale"));
    EXPECT_FALSE(finestre.esiste(chiamate::kIndicatore));
    EXPECT_EQ(s.maschera.finestre(), std::vector<ManigliaNativa>{});
    std::lock_guard l(s.stato.lock);
    EXPECT_FALSE(s.stato.attivo);
  }
}

TEST_F(Copertura, TheIndicatorIsMadeOnceHiddenUndecoratedAtTheTopOfItsMonitorAndBlackInOurShare) {
  apri("principale");
  chiamate::copri_le_finestre(schermo);
  const auto dichiarata = guscio.dichiarazione(chiamate::kIndicatore);
  ASSERT_TRUE(dichiarata);
  EXPECT_TRUE(dichiarata->avviso);
  EXPECT_EQ(dichiarata->pagina, "/schermo.html");
  EXPECT_EQ(std::pair(dichiarata->larghezza, dichiarata->altezza), std::pair(320, 48));
  // The same place the arithmetic of top_centre gives for a window 320 wide on a monitor of 1920
  // at (100, 50): 100 + 800 and 50 + 8.
  EXPECT_EQ(guscio.posizione(chiamate::kIndicatore), std::optional(std::pair(900, 58)));
  EXPECT_TRUE(guscio.visibile(chiamate::kIndicatore));
  EXPECT_TRUE(nera(chiamate::kIndicatore));
  // Its page alone: no other page of ours, nothing from outside.
  EXPECT_TRUE(guscio.naviga(chiamate::kIndicatore, "morvane://localhost/schermo.html"));
  EXPECT_FALSE(guscio.naviga(chiamate::kIndicatore, "morvane://localhost/index.html"));
  // The page has the right name but comes from another origin, so a check of the file name alone
  // would let it through.
  EXPECT_FALSE(guscio.naviga(chiamate::kIndicatore, "https://example.com/schermo.html"));
  // Kept to compare after the second veil: an equal handle shows that the window was not closed
  // and made again.
  const auto maniglia = guscio.maniglia(chiamate::kIndicatore);

  // A repeated veil neither covers the indicator nor makes another, nor says again how it went.
  const auto righe = prova.log().size();
  apri("altra");
  chiamate::copri_le_finestre(schermo);
  // The second veil speaks of the new window alone; "principale" is not covered twice and the line
  // on the state of the share is not repeated.
  EXPECT_EQ(log_da(righe), (std::vector<std::string>{std::string(kNonEsclude), "schermo finestra=altra copertura=nera"}));
  EXPECT_EQ(guscio.maniglia(chiamate::kIndicatore), maniglia);
  // The indicator is blackened by its own shield and is not in the list of covers, so the uncover
  // does not treat it as a window to restore.
  EXPECT_FALSE(coperta(chiamate::kIndicatore));
  // Ends the share so that the indicator goes; the next cover then has to make and place a new
  // one, this time without a monitor to read.
  chiamate::scopri_le_finestre(schermo);

  // Where the monitor cannot be read, the indicator stays where the shell put it.
  guscio.senza_collocazione();
  chiamate::copri_le_finestre(schermo);
  ASSERT_TRUE(guscio.esiste(chiamate::kIndicatore));
  EXPECT_EQ(guscio.posizione(chiamate::kIndicatore), std::nullopt);
}

TEST_F(Copertura, AWindowThatAppearsDuringTheShareIsCoveredByTheNextVeilOnly) {
  apri("principale");
  chiamate::copri_le_finestre(schermo);
  apri("chiamata-1");
  // Nothing covers a window at the moment it appears: it stays in plain view of a capture until
  // copri_le_finestre is called again. The capture guard looks at the covers that are recorded, so
  // a window missing from them is not counted there.
  EXPECT_FALSE(coperta("chiamata-1"));
  EXPECT_FALSE(nera("chiamata-1"));
  chiamate::copri_le_finestre(schermo);
  EXPECT_TRUE(coperta("chiamata-1"));
  EXPECT_TRUE(nera("chiamata-1"));
  EXPECT_TRUE(coperta("principale"));
}

TEST_F(Copertura, AWindowHiddenByTheCoverIsShownAgainAndOneHiddenBeforeStaysHidden) {
  apri("a-vista");
  apri("nascosta", false);
  // Exclusion fails here and the next line takes the handles away, so blackening fails too and the
  // cover is left with hiding.
  guscio.simula_catture(std::unexpected(std::string("il compositore non risponde")));
  guscio.simula_senza_maniglie(true);
  chiamate::copri_le_finestre(schermo);
  EXPECT_EQ(coperta("a-vista")->esito, chiamate::kNascosta);
  // A window that was already hidden gets the same outcome as the one the cover hid. What
  // separates them at the end is whether they were visible before; going by the outcome alone
  // would bring up a window the user had closed.
  EXPECT_EQ(coperta("nascosta")->esito, chiamate::kNascosta);
  EXPECT_FALSE(guscio.visibile("a-vista"));
  guscio.simula_catture(guscio::Catture::NonDisponibile);
  guscio.simula_senza_maniglie(false);
  chiamate::scopri_le_finestre(schermo);
  EXPECT_TRUE(guscio.visibile("a-vista"));
  EXPECT_FALSE(guscio.visibile("nascosta"));
}

// Two windows whose restoring fails say so in the byte order of their labels.
TEST_F(Copertura, WindowsAreRestoredInTheByteOrderOfTheirLabels) {
  apri("principale");
  // Opened after "principale" but restored before it, since "chiamata-1" comes first by label; the
  // order of creation does not count.
  apri("chiamata-1");
  chiamate::copri_le_finestre(schermo);
  // The fault starts after the cover has gone well, so the lines read below come from the
  // restoring alone. One window that fails does not stop the next, and the share is still logged
  // as finished.
  guscio.simula_catture(std::unexpected(std::string("il compositore non risponde")));
  const auto righe = prova.log().size();
  chiamate::scopri_le_finestre(schermo);
  EXPECT_EQ(log_da(righe), (std::vector<std::string>{
                               "schermo finestra=chiamata ripristino=non-riuscito (il compositore non risponde)",
                               "schermo finestra=messaggi ripristino=non-riuscito (il compositore non risponde)",
                               "schermo condivisione=finita"}));
}

// A share started while the main window is kept out of captures for its protected chat leaves
// it so; otherwise the share's exclusion goes with the share. On X11 what stays is its black in
// our own share.
TEST_F(Copertura, AfterAShareTheMainWindowFollowsItsOwnRule) {
  struct Caso {
    std::string_view nome;
    guscio::Catture sistema;
    bool protetta;
  };
  for (const auto& c : std::vector<Caso>{{"esclude, chat protetta", guscio::Catture::Escluse, true},
                                         {"esclude, chat libera", guscio::Catture::Escluse, false},
                                         {"X11, chat protetta", guscio::Catture::NonDisponibile, true},
                                         {"X11, chat libera", guscio::Catture::NonDisponibile, false}}) {
    SCOPED_TRACE(c.nome);
    guscio::GuscioSenzaTesta finestre{[](guscio::RichiestaDellaPagina) {}};
    chiamate::FinestraCorrente nessuna;
    auto regola = std::make_shared<Protezione>();
    SchermoDiProva s{finestre, nessuna, [&regola] { return regola.get(); }};
    ASSERT_TRUE(finestre.crea_finestra({.etichetta = "principale", .pagina = "/index.html", .titolo = "Morvane"}, {}));
    ASSERT_TRUE(finestre.mostra("principale"));
    finestre.simula_catture(c.sistema);
    // With the global switch off, the rule depends on the open chat alone: "p" is marked as
    // protected and "q" is not.
    regola->set_global_switch(false);
    (void)regola->mark_protected_chat("p", true);
    const auto interruttore = [&finestre](bool on) { return switch_main_window_capture(&finestre, on); };
    ASSERT_TRUE(regola->open_conversation(std::string(c.protetta ? "p" : "q"), interruttore));
    // On X11 the rule counts as applied for the protected chat even though the system excludes
    // nothing. That is why the checks below look at the rule and at the system separately.
    ASSERT_EQ(regola->applicata(), c.protetta);

    chiamate::copri_le_finestre(s.schermo);
    {
      std::lock_guard l(s.stato.lock);
      // What is noted is whether the system really kept the window out, not whether the rule asked
      // for it: on X11 it is false even with the protected chat.
      EXPECT_EQ(s.stato.coperture.at("principale").escluso_prima, c.protetta && c.sistema == guscio::Catture::Escluse);
    }
    // True in the rows with the free chat as well, because the share itself asks for the exclusion
    // while it lasts.
    EXPECT_TRUE(regola->applicata());
    // During the share the drawn view does not end the exclusion.
    ASSERT_TRUE(regola->view_drawn(1, interruttore));
    EXPECT_TRUE(regola->applicata());

    chiamate::scopri_le_finestre(s.schermo);
    EXPECT_EQ(regola->applicata(), c.protetta);
    // The exclusion is left on for the protected chat alone. If the uncover lifted it without
    // asking the rule, the end of a share would expose that chat to captures.
    EXPECT_EQ(finestre.catture("principale") == guscio::Catture::Escluse,
              c.protetta && c.sistema == guscio::Catture::Escluse);
    const auto maniglia = finestre.maniglia("principale");
    // Where the system cannot exclude, black in the mask is what is left for the protected chat;
    // where it can, the mask lets the window go.
    EXPECT_EQ(s.maschera.annerita(*maniglia), c.protetta && c.sistema == guscio::Catture::NonDisponibile);
    EXPECT_TRUE(finestre.visibile("principale"));
  }
}

// A failed restore of the main window hides it; nothing protected stays servable.
TEST_F(Copertura, AMainWindowThatCannotBeExcludedAgainIsHidden) {
  apri("principale");
  // Set after the fixture was built and still seen by the cover, since the fixture's lambda reads
  // the pointer at each call.
  protezione = std::make_shared<Protezione>();
  guscio.simula_catture(guscio::Catture::Escluse);
  chiamate::copri_le_finestre(schermo);
  // The cover was made while exclusion worked; the system stops answering before the uncover, so
  // putting the main window's own state back is what fails.
  guscio.simula_catture(std::unexpected(std::string("il compositore non risponde")));
  const auto righe = prova.log().size();
  chiamate::scopri_le_finestre(schermo);
  EXPECT_EQ(log_da(righe), (std::vector<std::string>{
                               "schermo finestra=messaggi ripristino=non-riuscito (il compositore non risponde)",
                               "schermo condivisione=finita"}));
  EXPECT_FALSE(guscio.visibile("principale"));
  // The rule must not go on counting as applied after the system refused: whoever asks it would
  // believe the window is still kept out of captures.
  EXPECT_FALSE(protezione->applicata());
}

TEST_F(Copertura, TheCaptureGuardLetsOnlyTheCurrentCallWindowCaptureUnderACompleteCover) {
  enum class Stato { Nessuna, Completa, ConUnaScoperta };
  struct Caso {
    std::string_view nome;
    std::optional<std::string> corrente;
    std::string guardia;
    Stato stato;
    bool consentita;
    bool foglio;
  };
  // Three things are needed: the window asking is the current call window, a cover is active, and
  // no window in it is uncovered. The script for the sheet runs in one case, when the current
  // window asks and there is no cover yet. An earlier call window is refused without it, and so is
  // the current one when a window is left uncovered.
  const std::vector<Caso> casi{
      {"before any veil", "chiamata-2", "chiamata-2", Stato::Nessuna, false, true},
      {"complete cover", "chiamata-2", "chiamata-2", Stato::Completa, true, false},
      {"one window uncovered", "chiamata-2", "chiamata-2", Stato::ConUnaScoperta, false, false},
      {"an earlier call window", "chiamata-2", "chiamata-1", Stato::Completa, false, false},
      {"an earlier call window before any veil", "chiamata-2", "chiamata-1", Stato::Nessuna, false, false},
      {"no current window", std::nullopt, "chiamata-2", Stato::Completa, false, false},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    guscio::GuscioSenzaTesta finestre{[](guscio::RichiestaDellaPagina) {}};
    chiamate::FinestraCorrente attuale;
    attuale.etichetta = c.corrente;
    SchermoDiProva s{finestre, attuale};
    ASSERT_TRUE(finestre.crea_finestra({.etichetta = c.guardia, .pagina = "/chiamata.html", .titolo = "Morvane"}, {}));
    if (c.stato != Stato::Nessuna) {
      // The cover is written by hand instead of calling copri_le_finestre. That keeps the log
      // empty until the guard speaks and allows an uncovered window to be put in at will.
      s.stato.attivo = true;
      s.stato.coperture["principale"] = {false, true, chiamate::kNera};
      if (c.stato == Stato::ConUnaScoperta) s.stato.coperture["altra"] = {false, true, chiamate::kScoperta};
    }
    EXPECT_EQ(chiamate::guardia_della_cattura(s.schermo, c.guardia), c.consentita);
    // A refusal leaves one line whatever its reason; a permitted capture leaves none.
    EXPECT_EQ(s.log(), c.consentita ? std::vector<std::string>{} : std::vector<std::string>{"schermo cattura=annullata"});
    EXPECT_EQ(finestre.valutati(c.guardia), c.foglio ? std::vector<std::string>{std::string(chiamate::kScriptFoglioSchermo)}
                                                     : std::vector<std::string>{});
  }
}

// The call window that no cover holds is kept out of captures once, as far as the system can;
// one already black, or covered (the uncover keeps it), is left as it is.
TEST_F(Copertura, AProtectedScreenReceivedKeepsTheCallWindowOutOfCaptures) {
  apri("chiamata-1");
  corrente_e("chiamata-1");
  chiamate::proteggi_schermo_ricevuto(schermo, false);
  EXPECT_EQ(prova.log(), std::vector<std::string>{});
  EXPECT_FALSE(nera("chiamata-1"));

  chiamate::proteggi_schermo_ricevuto(schermo, true);
  EXPECT_EQ(prova.log(), (std::vector<std::string>{
                             "schermo ricevuto=protetto esclusione=non-riuscita (questo sistema non esclude le finestre "
                             "dalle catture degli altri programmi)"}));
  // The exclusion failed and was logged, then the black in our own share took its place without a
  // line of its own.
  EXPECT_TRUE(nera("chiamata-1"));
  // The same news can come again for the same window. As it is already black, nothing is tried or
  // logged a second time.
  chiamate::proteggi_schermo_ricevuto(schermo, true);
  EXPECT_EQ(prova.log().size(), 1U);

  // A system that excludes: applied, and said.
  apri("chiamata-2");
  corrente_e("chiamata-2");
  guscio.simula_catture(guscio::Catture::Escluse);
  chiamate::proteggi_schermo_ricevuto(schermo, true);
  EXPECT_EQ(prova.log().back(), "schermo ricevuto=protetto esclusione=riapplicata");
  // Here it is the exclusion already in force that makes the repeat silent; the count stays at
  // two, one line for each window so far.
  chiamate::proteggi_schermo_ricevuto(schermo, true);
  EXPECT_EQ(prova.log().size(), 2U);

  // Neither excluded nor blackened.
  apri("chiamata-3");
  corrente_e("chiamata-3");
  guscio.simula_catture(std::unexpected(std::string("il compositore non risponde")));
  guscio.simula_senza_maniglie(true);
  chiamate::proteggi_schermo_ricevuto(schermo, true);
  // The first two windows left one line each, so the new lines start at index 2. Both attempts
  // failed, and each is logged with its own reason.
  EXPECT_EQ(log_da(2), (std::vector<std::string>{
                           "schermo ricevuto=protetto esclusione=non-riuscita (il compositore non risponde)",
                           "schermo ricevuto=protetto ripiego=non-riuscito (la finestra chiamata-3 non ha una maniglia "
                           "nativa)"}));

  // Not a call window: nothing.
  guscio.simula_senza_maniglie(false);
  // Exclusion is again merely unavailable and handles are back, as in the first case, where a line
  // was written and the window blackened. The silence that follows is therefore due to the label
  // "altra", which lacks the prefix of a call window.
  guscio.simula_catture(guscio::Catture::NonDisponibile);
  apri("altra");
  corrente_e("altra");
  chiamate::proteggi_schermo_ricevuto(schermo, true);
  // One line for the first window, one for the second and two for the third; the fourth adds none.
  EXPECT_EQ(prova.log().size(), 4U);
}

TEST_F(Copertura, AProtectedScreenReceivedDuringACoverWaitsForTheUncoverWhichKeepsTheCallWindowBlack) {
  struct Caso {
    bool ricevuto;
    bool nera_dopo;
  };
  for (const auto& c : std::vector<Caso>{{true, true}, {false, false}}) {
    SCOPED_TRACE(c.ricevuto);
    guscio::GuscioSenzaTesta finestre{[](guscio::RichiestaDellaPagina) {}};
    chiamate::FinestraCorrente attuale;
    attuale.etichetta = "chiamata-1";
    SchermoDiProva s{finestre, attuale};
    ASSERT_TRUE(finestre.crea_finestra({.etichetta = "chiamata-1", .pagina = "/chiamata.html", .titolo = "Morvane"}, {}));
    ASSERT_TRUE(finestre.mostra("chiamata-1"));
    // On the shell's initial system the call window is blackened by this cover, so its black alone
    // does not yet tell whether the protected screen was taken into account; the uncover does.
    chiamate::copri_le_finestre(s.schermo);
    const auto righe = s.log().size();
    chiamate::proteggi_schermo_ricevuto(s.schermo, c.ricevuto);
    // Under a cover the news is just kept for later: no exclusion is tried, so there is no line.
    // Acting at once would be wasted, as the uncover restores the window afterwards.
    EXPECT_EQ(s.log().size(), righe);
    chiamate::scopri_le_finestre(s.schermo);
    const auto maniglia = finestre.maniglia("chiamata-1");
    // With the protected screen received the window is among those that stay excluded, and here
    // that means black; without it the mask lets the window go. It remains visible to the user in
    // both rows.
    EXPECT_EQ(s.maschera.annerita(*maniglia), c.nera_dopo);
    EXPECT_TRUE(finestre.visibile("chiamata-1"));
  }
}

// A window shielded when made (the indicator, every call window) stays black in our share
// whatever the uncover does, until it goes.
TEST_F(Copertura, AShieldedWindowStaysBlackUntilItGoes) {
  apri("chiamata-1");
  // The shield is a hold on the black separate from the cover's. The cover and the uncover that
  // follow must not release it, or a call window would appear in our own share once the first one
  // ended.
  ASSERT_TRUE(prova.schermatura.shield_window("chiamata-1"));
  chiamate::copri_le_finestre(schermo);
  chiamate::scopri_le_finestre(schermo);
  EXPECT_TRUE(nera("chiamata-1"));
  // The handle is read first and the mask is asked directly, so the last check speaks of the mask
  // alone and not of a window that could no longer be found by its label.
  const auto maniglia = guscio.maniglia("chiamata-1");
  prova.schermatura.dimentica("chiamata-1");
  EXPECT_FALSE(prova.maschera.annerita(*maniglia));
}

}  // namespace
}  // namespace qv::desktop::test
