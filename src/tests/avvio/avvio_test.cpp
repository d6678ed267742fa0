/*
 * Starts the whole program through setup_app, over a shell without real windows and a temporary
 * data folder, and drives it by page commands, tray clicks, the close button and the exit step.
 * Results are read from the shell, from files in the folder and from the objects kept in p.stati.
 * A started program has a background sweep of its own, so tests that touch the same files must
 * either register them first or stop it.
 */
#include <gtest/gtest.h>

#include "aggiornamento/impostazioni.hpp"
#include "avvio/avvio.hpp"
#include "avvio/finestra_principale.hpp"
#include "comandi/permessi.hpp"
#include "comandi/tabella.hpp"
#include "media/registro_media.hpp"
#include "media/scomparsa.hpp"
#include "nucleo/pompa.hpp"
#include "viste/aperti.hpp"
#include "viste/cattura.hpp"
#include "sistema/guscio/senza_testa.hpp"
#include "strumenti.hpp"

namespace qv::desktop {
namespace {

// The shell and the program need each other: p holds the shell, and the shell's handler reaches
// the program through the pointer programma. The pointer is null until avvia sets it, so no
// command may be invoked before that. The folder is declared first and so destroyed last, after
// the program that uses it.
struct Avvio {
  test::Cartella cartella;
  Programma* programma = nullptr;
  guscio::GuscioSenzaTesta guscio{[this](guscio::RichiestaDellaPagina i) { handle_command(*programma, std::move(i)); },
                                  command_permitted};
  Programma p{guscio};

  Fatto avvia(std::string_view impostazioni, bool da_avvio_automatico) {
    programma = &p;
    std::filesystem::create_directories(cartella.path());
    // The settings must be on disk before setup_app, which reads them during the start.
    test::write_file(cartella.path() / "impostazioni-pc.json",
                     ByteView(reinterpret_cast<const std::uint8_t*>(impostazioni.data()), impostazioni.size()));
    Opzioni o;
    o.cartella = cartella.path();
    // A loopback address keeps connection attempts on this machine.
    o.servizio = "https://127.0.0.1:9";
    o.avvio = da_avvio_automatico;
    return setup_app(p, o);
  }
};

TEST(Avvio, AFirstStartOpensTheCoreAndShowsTheWindowThatAnswersCommands) {
  Avvio a;
  ASSERT_TRUE(a.avvia("{}", false));
  EXPECT_TRUE(a.guscio.visibile("principale"));
  EXPECT_TRUE(std::filesystem::exists(a.cartella.path() / "chiave.avvolta"));
  // Attachments are saved and opened through this folder: it is there from the start.
  EXPECT_TRUE(std::filesystem::is_directory(a.cartella.path() / "aperti"));
  const auto registrato = a.guscio.invoca("principale", "qv_client_is_registered");
  EXPECT_TRUE(registrato.ok);
  // There are two answers here: the outer ok says that the command ran, the inner one that no
  // client is registered yet.
  EXPECT_EQ(registrato.json, R"({"ok":false})");
  const auto ignoto = a.guscio.invoca("principale", "qv_client_non_esiste");
  EXPECT_FALSE(ignoto.ok);
  // The same command is refused when it comes from another window's label: permission depends on
  // who asks as well as on the command.
  EXPECT_EQ(a.guscio.invoca("chiamata-1", "qv_client_is_registered").ok, false);
  // Without the tray the close button closes the window.
  EXPECT_FALSE(a.guscio.chiudi("principale"));
  EXPECT_FALSE(a.guscio.esiste("principale"));
}

TEST(Avvio, WithoutCaptureExclusionTheWindowStaysShownAndTheLogSaysSo) {
  Avvio a;
  // Before the start there is no window, and the call must say so in words.
  EXPECT_EQ(main_window_capture(a.p.finestre, true).error(), "la finestra dei messaggi non c'e'");
  ASSERT_TRUE(a.avvia("{}", false));
  // Lacking the feature is an ordinary value, not an error, so the caller can go on and leave the
  // window shown.
  EXPECT_EQ(main_window_capture(a.p.finestre, true), guscio::Catture::NonDisponibile);
  EXPECT_TRUE(a.guscio.visibile("principale"));
  const auto registro = test::read_text(a.cartella.path() / "registro.txt");
  EXPECT_NE(registro.find("questo sistema non esclude le finestre dalle catture"), std::string::npos) << registro;
  // No backdrop here: the appearance says so, and every load of the page gets it.
  auto* aspetto = a.p.stati.trova<Aspetto>();
  ASSERT_NE(aspetto, nullptr);
  EXPECT_EQ(aspetto->valori, (ValoriAspetto{false, std::nullopt, false}));
  a.guscio.carica("principale");
  // The list is compared whole, so one load of the page must evaluate the appearance script
  // exactly once.
  EXPECT_EQ(a.guscio.valutati("principale"), std::vector<std::string>{appearance_script(aspetto->valori)});
}

TEST(Avvio, WithTheTrayAStartByTheAutostartEntryShowsOnlyTheIcon) {
  Avvio a;
  // The tray setting and the autostart flag are both needed to start hidden; the tests with just
  // one of them expect a visible window.
  ASSERT_TRUE(a.avvia(R"({"vassoio":true})", true));
  EXPECT_FALSE(a.guscio.visibile("principale"));
  EXPECT_TRUE(a.guscio.clicca_vassoio(true));
  EXPECT_TRUE(a.guscio.visibile("principale"));
  // Closing hides the window in the tray; the program goes on.
  EXPECT_TRUE(a.guscio.chiudi("principale"));
  EXPECT_FALSE(a.guscio.visibile("principale"));
  // Hidden and destroyed are different: the window still exists, so the tray can show it again.
  EXPECT_TRUE(a.guscio.esiste("principale"));
  EXPECT_TRUE(a.guscio.clicca_vassoio(false));
  EXPECT_EQ(a.guscio.esegui(), 0);
}

TEST(Avvio, WithTheTrayOnAStartShowsTheWindowAndTheTrayGoesAndComesBackByTheCommand) {
  Avvio a;
  ASSERT_TRUE(a.avvia(R"({"vassoio":true})", false));
  EXPECT_TRUE(a.guscio.visibile("principale"));
  // The tray's texts exist only together with the icon, so this tells whether the icon is there.
  EXPECT_TRUE(a.guscio.testi_del_vassoio());
  // The command runs off the UI thread, which makes and takes away the icon.
  EXPECT_TRUE(a.guscio.invoca("principale", "desktop_imposta_impostazioni_del_pc", R"({"vassoio":false})").ok);
  EXPECT_FALSE(a.guscio.testi_del_vassoio());
  // Taking the icon away must not hide an open window, or nothing would be left to reach the
  // program by.
  EXPECT_TRUE(a.guscio.visibile("principale"));
  EXPECT_TRUE(a.guscio.invoca("principale", "desktop_imposta_impostazioni_del_pc", R"({"vassoio":true})").ok);
  EXPECT_TRUE(a.guscio.clicca_vassoio(true));
}

TEST(Avvio, AtExitTheCopiesOpenedFromLockedOrHiddenChatsAreDeleted) {
  Avvio a;
  ASSERT_TRUE(a.avvia("{}", false));
  auto* media = a.p.stati.trova<RegistroMedia>();
  // The registry object may exist without its list of opened copies, so both are checked before
  // use.
  ASSERT_TRUE(media && media->aperti);
  const auto cartella = a.cartella.path() / "aperti";
  const Bytes contenuto{1, 2, 3};
  // Registered before they are written: the running program's sweep deletes the folder's unknown files.
  ASSERT_TRUE(media->aperti->register_aperto(cartella / "protetta.pdf", "p", false, 1, {}, true));
  // Apart from name and number, the two entries differ in the last argument: true for
  // protetta.pdf, false for semplice.pdf. That flag decides which copy is deleted at exit.
  ASSERT_TRUE(media->aperti->register_aperto(cartella / "semplice.pdf", "p", false, 2, {}, false));
  for (const auto* nome : {"protetta.pdf", "semplice.pdf"}) test::write_file(cartella / nome, contenuto);
  handle_run_event(a.p);
  EXPECT_FALSE(std::filesystem::exists(cartella / "protetta.pdf"));
  EXPECT_TRUE(std::filesystem::exists(cartella / "semplice.pdf"));
}

TEST(Avvio, TheExpirySweepKeepsTheTimerMemoryOfTheChatsStillKnown) {
  Avvio a;
  ASSERT_TRUE(a.avvia("{}", false));
  auto* memoria = a.p.stati.trova<Memoria>();
  ASSERT_NE(memoria, nullptr);
  auto* nucleo = a.p.stati.trova<Nucleo>();
  // The program's own sweep, once a second over a core that knows no chat, would forget both.
  {
    // The lock covers just the stop and is released at the end of this block, before the hook is
    // called by hand.
    std::lock_guard lock(nucleo->pompa_mutex);
    stop_pompa(nucleo->pompa);
  }
  // The parentheses matter: they give 64 times the same letter, while braces would make a string
  // of the two characters 64 and 'a'.
  const std::string tenuta(64, 'a'), andata(64, 'b');
  const auto prima = R"({"durate":{")" + tenuta + R"(":60,")" + andata + R"(":60}})";
  test::write_file(memoria->file, ByteView(reinterpret_cast<const std::uint8_t*>(prima.data()), prima.size()));
  std::shared_ptr<const GancioScaduti> gancio;
  {
    // The hook is copied under its lock and called after the lock is released. The shared pointer
    // keeps it alive even if the program replaces it in the meantime.
    std::lock_guard lock(nucleo->sweep_hook_mutex);
    gancio = nucleo->sweep_hook;
  }
  ASSERT_TRUE(gancio);
  (*gancio)(Scaduti{{}, {}, std::vector<std::string>{tenuta}});
  // The hook was told of no expiries and of one known chat, tenuta. Its 60 stays as it was, and
  // the entry of andata, which is not in that list, is gone.
  EXPECT_EQ(test::read_text(memoria->file), R"({"durate":{")" + tenuta + R"(":60}})");
}

TEST(Avvio, WhatAcceptsAnUpdateIsBuiltInWhateverTheDataFolderOrTheCommandLineSay) {
  Avvio a;
  std::filesystem::create_directories(a.cartella.path());
  // The file has entries named after the update key and the update site next to a valid service
  // address. The program must start with the file in place and let neither of them reach
  // p.aggiornamenti.
  const std::string_view conf = "servizio=https://127.0.0.1:9\nchiave-aggiornamenti=RWQaltra\nsito-aggiornamenti=altro.example\n";
  test::write_file(a.cartella.path() / "servizio.conf",
                   ByteView(reinterpret_cast<const std::uint8_t*>(conf.data()), conf.size()));
  const std::vector<std::string> argomenti{"--cartella", a.cartella.path().string()};
  auto opzioni = parse_options(argomenti);
  ASSERT_TRUE(opzioni) << opzioni.error();
  // avvia would build its own options, so setup_app is called directly and the pointer used by the
  // shell's handler has to be set by hand.
  a.programma = &a.p;
  ASSERT_TRUE(setup_app(a.p, *opzioni));
  ASSERT_TRUE(a.p.aggiornamenti);
  EXPECT_EQ(a.p.aggiornamenti->host, "morvane.it");
  ASSERT_TRUE(a.p.aggiornamenti->impostazioni);
  // The settings are compared as JSON text, which covers all their entries and not just the key
  // and the host.
  EXPECT_EQ(protocol::json::to_json(*a.p.aggiornamenti->impostazioni),
            protocol::json::to_json(updater_settings("", "morvane.it")));
  for (const auto* opzione : {"--chiave-aggiornamenti", "--sito-aggiornamenti"}) {
    const std::vector<std::string> riga{"--cartella", a.cartella.path().string(), opzione, "x"};
    // The two options are refused by name and not silently skipped, so nobody can believe that
    // they had an effect.
    EXPECT_EQ(parse_options(riga).error(), std::string("opzione sconosciuta: ") + opzione);
  }
}

// An authority's file past any authority's length is refused in words, not read to its end.
TEST(Avvio, AnAuthorityLongerThanAnyIsRefused) {
  test::Cartella cartella;
  const auto ca = cartella.path() / "ca.pem";
  // This makes 1048577 bytes, one more than the 1048576 allowed. The content is no certificate
  // either, so the error text shows that the length is judged first.
  test::write_file(ca, Bytes(1024 * 1024 + 1, '-'));
  Opzioni o;
  o.cartella = cartella.path() / "dati";
  o.ca = ca;
  const auto piattaforma = platform_for(o, nullptr);
  ASSERT_FALSE(piattaforma);
  EXPECT_EQ(piattaforma.error(), "l'autorita' " + ca.string() + " e' piu' lunga di 1048576 byte: non e' un'autorita'");
}

TEST(Avvio, WithoutTheTrayTheAutostartEntryStillShowsTheWindow) {
  Avvio a;
  // Without an icon a hidden window could not be brought back, so the autostart flag alone must
  // not hide it.
  ASSERT_TRUE(a.avvia(R"({"vassoio":false})", true));
  EXPECT_TRUE(a.guscio.visibile("principale"));
  // The click reports false because there is no icon to receive it.
  EXPECT_FALSE(a.guscio.clicca_vassoio(true));
}

TEST(Avvio, TheDetachmentNoticeIsReadFromItsFileFirstAndSeenOnce) {
  Avvio a;
  ASSERT_TRUE(a.avvia("{}", false));
  const auto file = a.cartella.path() / "staccato.txt";
  struct Caso {
    std::string_view testo, risposta;
  };
  // Surrounding blanks and a leading plus are accepted. A negative number, an empty file and a
  // number that does not fit give null: the last one has 20 digits and is above
  // 18446744073709551615, the largest unsigned 64-bit value, and it must not wrap round into a
  // false time.
  for (const auto& c : {Caso{" 1700000000123\n", R"({"ok":1700000000123})"}, Caso{"+5", R"({"ok":5})"},
                        Caso{"-5", R"({"ok":null})"}, Caso{"", R"({"ok":null})"},
                        Caso{"99999999999999999999", R"({"ok":null})"}}) {
    // The file is rewritten on each pass while the program runs, so the command has to read it
    // again and not answer from an earlier reading.
    test::write_file(file, ByteView(reinterpret_cast<const std::uint8_t*>(c.testo.data()), c.testo.size()));
    EXPECT_EQ(a.guscio.invoca("principale", "qv_client_staccato").json, c.risposta) << c.testo;
  }
  // Reading leaves the notice in place; this second command is the one that removes the file.
  EXPECT_EQ(a.guscio.invoca("principale", "qv_client_staccato_visto").json, R"({"ok":true})");
  EXPECT_FALSE(std::filesystem::exists(file));
  // With the file already gone the answer is still true, so the page may repeat the command
  // without harm.
  EXPECT_EQ(a.guscio.invoca("principale", "qv_client_staccato_visto").json, R"({"ok":true})");
  EXPECT_EQ(a.guscio.invoca("principale", "qv_client_staccato").json, R"({"ok":null})");
}

}  // namespace
}  // namespace qv::desktop
