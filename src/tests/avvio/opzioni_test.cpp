// Where the program finds its service: the command line over the data folder's settings file.
#include "avvio/opzioni.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "strumenti.hpp"

namespace qv::desktop {
namespace {

// The first parse gets only the folder, so all four values come from servizio.conf. The second
// names three of them on the command line and leaves out the auditor, which still reads "cc": the
// override works key by key, not file against line.
TEST(OpzioniDelServizio, TheCommandLineWinsOverTheSettingsFile) {
  test::Cartella cartella;
  const auto dati = cartella.path().string();
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the first parse reads it. The text has a # line, keys with and without spaces around
  // the equals sign, and a value with an inner comma and space that must come back whole.
  std::ofstream(cartella.path() / "servizio.conf")
      << "# the service of this PC\nservizio = https://127.0.0.1:9\nchiave-elenco = aa, bb\nauditor=cc\n"
         "destinatario-guasti = age1dalfile\n";
  const std::vector<std::string> dal_file{"--cartella", dati};
  const auto o = parse_options(dal_file);
  ASSERT_TRUE(o) << o.error();
  EXPECT_EQ(o->servizio, "https://127.0.0.1:9");
  EXPECT_EQ(o->elenco, "aa, bb");
  EXPECT_EQ(o->auditor, "cc");
  EXPECT_EQ(o->destinatario_guasti, "age1dalfile");
  const std::vector<std::string> dalla_riga{"--cartella", dati, "--chiave-elenco", "dd", "--servizio", "https://127.0.0.1:1",
                                            "--destinatario-guasti", "age1dallariga"};
  const auto riga = parse_options(dalla_riga);
  ASSERT_TRUE(riga) << riga.error();
  EXPECT_EQ(riga->elenco, "dd");
  EXPECT_EQ(riga->servizio, "https://127.0.0.1:1");
  EXPECT_EQ(riga->auditor, "cc");
  EXPECT_EQ(riga->destinatario_guasti, "age1dallariga");
  // The flag is the last argument, so no value follows it, and the error names that flag.
  const std::vector<std::string> senza_valore{"--cartella", dati, "--chiave-elenco"};
  EXPECT_EQ(parse_options(senza_valore).error(), "--chiave-elenco vuole un valore");
}

// What only a test run may ask needs --automation beside it.
TEST(OpzioniDelServizio, TheTestOptionsNeedAutomation) {
  test::Cartella cartella;
  const auto dati = cartella.path().string();
  for (const std::string opzione : {"--copione", "--prove-guasti"}) {
    // No settings file is written in this folder, so the service is given here and the missing
    // --automation is the error expected.
    const std::vector<std::string> sola{"--cartella", dati, "--servizio", "https://127.0.0.1:9", opzione, "/tmp/x"};
    EXPECT_EQ(parse_options(sola).error(), opzione + " vale solo con --automation");
    auto con = sola;
    con.emplace_back("--automation");
    ASSERT_TRUE(parse_options(con)) << opzione;
  }
  const std::vector<std::string> prove{"--cartella", dati, "--servizio", "https://127.0.0.1:9", "--automation",
                                       "--prove-guasti", "/tmp/tubo"};
  EXPECT_EQ(parse_options(prove)->prove_guasti, std::filesystem::path("/tmp/tubo"));
}

}  // namespace
}  // namespace qv::desktop
