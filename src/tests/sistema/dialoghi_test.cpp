// The driven program's dialogs read their answers from a file, one line per dialog.
#include <gtest/gtest.h>

#include <fstream>

#include "avvio/opzioni.hpp"
#include "sistema/dialoghi.hpp"
#include "strumenti.hpp"

namespace qv::desktop {
namespace {

// A dialog's answer as text: the path, "annullato", or the failure.
std::string answer(const PercorsoDelDialogo& r) {
  if (!r) return "errore: " + r.error();
  return *r ? (*r)->string() : "annullato";
}

TEST(DialoghiDaCopione, EachDialogTakesTheFirstLineAndAnEmptyOneCancels) {
  test::Cartella cartella;
  const auto copione = cartella.path() / "copione";
  DialoghiDaCopione dialoghi(copione);
  // No file yet: cancelled, no failure.
  EXPECT_EQ(answer(dialoghi.pick_file_to_open()), "annullato");
  std::ofstream(copione) << "/tmp/a b.txt\n\n/tmp/salvato.bin\n";
  EXPECT_EQ(answer(dialoghi.pick_file_to_open()), "/tmp/a b.txt");
  EXPECT_EQ(answer(dialoghi.pick_file_to_save("x.bin")), "annullato");
  EXPECT_EQ(answer(dialoghi.pick_file_to_save("x.bin")), "/tmp/salvato.bin");
  EXPECT_EQ(answer(dialoghi.pick_file_to_open()), "annullato");
}

TEST(OpzioniDelCopione, OnlyADrivenProgramTakesAScript) {
  const std::vector<std::string> guidato{"--automation", "--cartella", "/tmp/d", "--servizio", "https://127.0.0.1:1",
                                         "--copione", "/tmp/c"};
  const auto o = parse_options(guidato);
  ASSERT_TRUE(o) << o.error();
  EXPECT_EQ(o->copione, std::optional<std::filesystem::path>("/tmp/c"));
  const std::vector<std::string> a_mano{"--cartella", "/tmp/d", "--servizio", "https://127.0.0.1:1", "--copione", "/tmp/c"};
  EXPECT_EQ(parse_options(a_mano).error(), "--copione vale solo con --automation");
}

}  // namespace
}  // namespace qv::desktop
