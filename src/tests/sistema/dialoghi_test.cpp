// The driven program's dialogs read their answers from a file, one line per dialog; the program's
// own dialogs are each a child process, which hands back the path chosen on a descriptor of its own.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "avvio/opzioni.hpp"
#include "sistema/dialoghi.hpp"
#include "sistema/dialoghi_gtk.hpp"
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

// Stand-ins for the dialog's process, shell scripts given in its place: what the program hears from
// each, and that nothing the program holds open reaches the child.
TEST(DialoghiGtk, TheChildsAnswerIsThePathItWritesNothingIsACancelAndAnyOtherEndAnError) {
  test::Cartella cartella;
  // Open without close-on-exec, as no descriptor of the program is, and past those a shell opens
  // for itself: the child still never has it.
  const int aperto = ::open(cartella.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(aperto, 0);
  const int tenuto = ::dup2(aperto, 60);
  ::close(aperto);
  ASSERT_EQ(tenuto, 60);
  struct CasoDelFiglio {
    const char* caso;
    std::string corpo;
    std::function<PercorsoDelDialogo(DialoghiGtk&)> dialogo;
    std::string atteso;
  };
  const auto apri = [](DialoghiGtk& d) { return d.pick_file_to_open(); };
  const auto salva = [](DialoghiGtk& d) { return d.pick_file_to_save("la relazione.pdf"); };
  const CasoDelFiglio casi[] = {
      {"open: its options", R"(printf '%s|' "$@" >&3)", apri, "--dialogo-dei-file|apri|"},
      {"save: its options", R"(printf '%s|' "$@" >&3)", salva, "--dialogo-dei-file|salva|la relazione.pdf|"},
      {"a path with a line break", R"(printf '/tmp/a\nb.txt' >&3)", apri, "/tmp/a\nb.txt"},
      {"nothing written", "exit 0", salva, "annullato"},
      {"ended otherwise", "printf '/tmp/mezzo' >&3; exit 3", apri,
       "errore: il dialogo dei file si e' chiuso senza una risposta"},
      {"the program's descriptors",
       "if [ -e /proc/$$/fd/" + std::to_string(tenuto) + " ]; then printf avuto >&3; else printf chiuso >&3; fi", apri,
       "chiuso"},
  };
  const auto figlio = cartella.path() / "figlio";
  for (const auto& c : casi) {
    SCOPED_TRACE(c.caso);
    std::filesystem::remove(figlio);
    std::ofstream(figlio) << "#!/bin/sh\n" << c.corpo << "\n";
    std::filesystem::permissions(figlio, std::filesystem::perms::owner_all);
    DialoghiGtk dialoghi(figlio);
    EXPECT_EQ(answer(c.dialogo(dialoghi)), c.atteso);
  }
  DialoghiGtk nessuno(cartella.path() / "nessuno");
  EXPECT_EQ(answer(nessuno.pick_file_to_open()), "errore: il dialogo dei file non si apre: No such file or directory");
  ::close(tenuto);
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
