#include <gtest/gtest.h>

#include "avvio/avvio.hpp"
#include "avvio/finestra_principale.hpp"
#include "comandi/tabella.hpp"
#include "sistema/guscio/senza_testa.hpp"
#include "strumenti.hpp"

namespace qv::desktop {
namespace {

struct Avvio {
  test::Cartella cartella;
  Programma* programma = nullptr;
  guscio::GuscioSenzaTesta guscio{[this](guscio::Invocazione i) { handle_command(*programma, std::move(i)); }};
  Programma p{guscio};

  Fatto avvia(std::string_view impostazioni, bool da_avvio_automatico) {
    programma = &p;
    std::filesystem::create_directories(cartella.path());
    test::write_file(cartella.path() / "impostazioni-pc.json",
                     ByteView(reinterpret_cast<const std::uint8_t*>(impostazioni.data()), impostazioni.size()));
    Opzioni o;
    o.cartella = cartella.path();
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
  EXPECT_EQ(registrato.json, R"({"ok":false})");
  const auto ignoto = a.guscio.invoca("principale", "qv_client_non_esiste");
  EXPECT_FALSE(ignoto.ok);
  EXPECT_EQ(a.guscio.invoca("chiamata-1", "qv_client_is_registered").ok, false);
  // Without the tray the close button closes the window.
  EXPECT_FALSE(a.guscio.chiudi("principale"));
  EXPECT_FALSE(a.guscio.esiste("principale"));
}

TEST(Avvio, WithoutCaptureExclusionTheWindowStaysShownAndTheLogSaysSo) {
  Avvio a;
  EXPECT_EQ(main_window_capture(a.p.finestre, true).error(), "la finestra dei messaggi non c'e'");
  ASSERT_TRUE(a.avvia("{}", false));
  EXPECT_EQ(main_window_capture(a.p.finestre, true), guscio::Catture::NonDisponibile);
  EXPECT_TRUE(a.guscio.visibile("principale"));
  const auto registro = test::read_text(a.cartella.path() / "registro.txt");
  EXPECT_NE(registro.find("questo sistema non esclude le finestre dalle catture"), std::string::npos) << registro;
  // No backdrop here: the appearance says so, and every load of the page gets it.
  auto* aspetto = a.p.stati.trova<Aspetto>();
  ASSERT_NE(aspetto, nullptr);
  EXPECT_EQ(aspetto->valori, (ValoriAspetto{false, std::nullopt, false}));
  a.guscio.carica("principale");
  EXPECT_EQ(a.guscio.valutati("principale"), std::vector<std::string>{appearance_script(aspetto->valori)});
}

TEST(Avvio, WithTheTrayAStartByTheAutostartEntryShowsOnlyTheIcon) {
  Avvio a;
  ASSERT_TRUE(a.avvia(R"({"vassoio":true})", true));
  EXPECT_FALSE(a.guscio.visibile("principale"));
  EXPECT_TRUE(a.guscio.clicca_vassoio(true));
  EXPECT_TRUE(a.guscio.visibile("principale"));
  // Closing hides the window in the tray; the program goes on.
  EXPECT_TRUE(a.guscio.chiudi("principale"));
  EXPECT_FALSE(a.guscio.visibile("principale"));
  EXPECT_TRUE(a.guscio.esiste("principale"));
  EXPECT_TRUE(a.guscio.clicca_vassoio(false));
  EXPECT_EQ(a.guscio.esegui(), 0);
}

TEST(Avvio, WithoutTheTrayTheAutostartEntryStillShowsTheWindow) {
  Avvio a;
  ASSERT_TRUE(a.avvia(R"({"vassoio":false})", true));
  EXPECT_TRUE(a.guscio.visibile("principale"));
  EXPECT_FALSE(a.guscio.clicca_vassoio(true));
}

TEST(Avvio, TheDetachmentNoticeIsReadFromItsFileFirstAndSeenOnce) {
  Avvio a;
  ASSERT_TRUE(a.avvia("{}", false));
  const auto file = a.cartella.path() / "staccato.txt";
  struct Caso {
    std::string_view testo, risposta;
  };
  for (const auto& c : {Caso{" 1700000000123\n", R"({"ok":1700000000123})"}, Caso{"+5", R"({"ok":5})"},
                        Caso{"-5", R"({"ok":null})"}, Caso{"", R"({"ok":null})"},
                        Caso{"99999999999999999999", R"({"ok":null})"}}) {
    test::write_file(file, ByteView(reinterpret_cast<const std::uint8_t*>(c.testo.data()), c.testo.size()));
    EXPECT_EQ(a.guscio.invoca("principale", "qv_client_staccato").json, c.risposta) << c.testo;
  }
  EXPECT_EQ(a.guscio.invoca("principale", "qv_client_staccato_visto").json, R"({"ok":true})");
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(a.guscio.invoca("principale", "qv_client_staccato_visto").json, R"({"ok":true})");
  EXPECT_EQ(a.guscio.invoca("principale", "qv_client_staccato").json, R"({"ok":null})");
}

}  // namespace
}  // namespace qv::desktop
