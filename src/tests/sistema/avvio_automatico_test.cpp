/*
 * Checks the autostart entry by what it does when used: each one is written to a temporary folder,
 * checked by desktop-file-validate and launched through a Python script. The programs it names are
 * small shell scripts that record their own path and arguments, so a quoting mistake shows as a
 * wrong record or a failed launch. The remaining tests compare the entry's exact text and check
 * that a failed write leaves the earlier one in place.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "sistema/applicazione.hpp"
#include "sistema/avvio_automatico.hpp"
#include "strumenti.hpp"

extern char** environ;

namespace qv::desktop {
namespace {

struct Uscita {
  // Remains -1 when the program could not be started or was ended by a signal, so it cannot pass
  // for a success.
  int stato = -1;
  std::string testo;
};

// Runs a program without a shell (the paths under test would need quoting) and collects
// what it writes.
Uscita run(std::vector<std::string> argv, const std::filesystem::path& cattura) {
  posix_spawn_file_actions_t azioni;
  posix_spawn_file_actions_init(&azioni);
  posix_spawn_file_actions_addopen(&azioni, 1, cattura.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Must follow the opening of descriptor 1: file actions run in order, and the other way round
  // errors would go to the test's own output.
  posix_spawn_file_actions_adddup2(&azioni, 1, 2);
  std::vector<char*> args;
  // The pointers look into argv, taken by value so that its strings are writable and live until
  // the spawn.
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  Uscita uscita;
  // Returns an error number, not -1, and searches PATH for a bare name such as
  // desktop-file-validate.
  if (posix_spawnp(&pid, args[0], &azioni, nullptr, args.data(), environ) == 0) {
    int stato = 0;
    ::waitpid(pid, &stato, 0);
    uscita.stato = WIFEXITED(stato) ? WEXITSTATUS(stato) : -1;
  }
  posix_spawn_file_actions_destroy(&azioni);
  uscita.testo = test::read_text(cattura);
  return uscita;
}

class AvvioXdgTest : public ::testing::Test {
 protected:
  std::filesystem::path voce() const { return cartella_.path() / "autostart" / fmt::format("{}.desktop", kIdApplicazione); }
  AvvioXdg avvio(const std::filesystem::path& programma) const { return AvvioXdg(cartella_.path() / "autostart", programma); }

  // A program under `nome` that writes its arguments, one a line, beside itself.
  std::filesystem::path program(const std::string& nome) const {
    // The name serves for both folder and file, so the awkward characters occur twice in the path.
    auto cartella = cartella_.path() / "programmi" / nome;
    std::filesystem::create_directories(cartella);
    auto programma = cartella / nome;
    test::write_file(programma, as_bytes("#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$0.argomenti\"\n"));
    ::chmod(programma.c_str(), 0700);
    return programma;
  }

  Uscita validate() const { return run({"desktop-file-validate", voce().string()}, cartella_.path() / "convalida"); }
  Uscita launch() const {
    return run({QV_PYTHON, QV_DESKTOP_TESTS "/sistema/avvia_voce.py", voce().string()}, cartella_.path() / "lancio");
  }

  test::Cartella cartella_;
};

TEST_F(AvvioXdgTest, TheEntryStartsTheRunningProgramWithAvvioAlone) {
  struct Caso {
    std::string nome;
    bool lanciabile;
  } casi[] = {
      {"morvane", true},
      {"Programmi di Ada", true},
      {"il \"vero\" programma", true},
      {"costo$HOME e $(id)", true},
      {"`id` \\ l'app", true},
      // GLib looks for the program before it reads the field codes, so it misses a path
      // with %, which the entry must write as %%.
      {"al 100%", false},
  };
  for (const auto& [nome, lanciabile] : casi) {
    auto programma = program(nome);
    ASSERT_TRUE(avvio(programma).set_autostart(true)) << nome;
    auto convalida = validate();
    EXPECT_EQ(convalida.stato, 0) << nome << ": " << convalida.testo;
    // The status is not enough: the validator can print warnings and still end with 0.
    EXPECT_EQ(convalida.testo, "") << nome;
    // The path with % has still been through the validator by this point; only the launch is
    // skipped.
    if (!lanciabile) continue;
    auto lancio = launch();
    ASSERT_EQ(lancio.stato, 0) << nome << ": " << lancio.testo;
    // Two lines exactly: the path unharmed by the quoting, then the one argument.
    EXPECT_EQ(test::read_text(programma.string() + ".argomenti"), programma.string() + "\n--avvio\n") << nome;
  }
  EXPECT_EQ(autostart_exec("/opt/morvane/morvane").value(), "\"/opt/morvane/morvane\" --avvio");
  // Two layers of escaping. Inside the quotes, a double quote, $, backquote and backslash each get
  // a backslash; then every backslash is doubled for the desktop file's string. So $ becomes \\$
  // and a single backslash becomes four, while % is doubled as a field code.
  EXPECT_EQ(autostart_exec("/a\"b$c`d\\e%f").value(), "\"/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e%%f\" --avvio");
}

TEST_F(AvvioXdgTest, SwitchingOnReplacesAndSwitchingOffRemoves) {
  auto primo = program("primo");
  auto secondo = program("secondo");
  ASSERT_TRUE(avvio(primo).set_autostart(true));  // the autostart folder did not exist yet
  ASSERT_TRUE(avvio(secondo).set_autostart(true));
  EXPECT_EQ(test::read_text(voce()),
            "[Desktop Entry]\nType=Application\nName=Morvane\nExec=\"" + secondo.string() + "\" --avvio\n");
  // One file in the folder: the second entry took the place of the first, and no ".nuova" sibling
  // was left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(voce().parent_path()), {}), 1);

  ASSERT_TRUE(avvio(secondo).set_autostart(false));
  EXPECT_FALSE(std::filesystem::exists(voce()));
  // Switching off what is already off succeeds.
  EXPECT_TRUE(avvio(secondo).set_autostart(false));
}

TEST_F(AvvioXdgTest, AFailureLeavesTheEarlierEntry) {
  auto programma = program("morvane");
  ASSERT_TRUE(avvio(programma).set_autostart(true));
  auto prima = test::read_text(voce());

  auto nuova = voce();
  // The new entry is written under this name first, so a folder here stops the write before the
  // real entry is touched.
  nuova += ".nuova";
  std::filesystem::create_directory(nuova);  // the sibling cannot be written
  auto rifiuto = avvio(program("altro")).set_autostart(true);
  ASSERT_FALSE(rifiuto);
  EXPECT_EQ(rifiuto.error(), "avvio: " + nuova.string() + ": Is a directory");
  EXPECT_EQ(test::read_text(voce()), prima);

  // The literal is split because \x would take the b as another hex digit. The blocked sibling is
  // still there, yet the error concerns the path, so that is checked before writing.
  auto di_controllo = avvio(cartella_.path() / "a\x01" "b").set_autostart(true);
  EXPECT_EQ(di_controllo.error(), "avvio: il percorso del programma ha un carattere di controllo");
  EXPECT_EQ(test::read_text(voce()), prima);

  std::filesystem::remove(nuova);
  std::filesystem::remove(voce());
  std::filesystem::create_directory(voce());
  // The content matters: an empty folder could be removed like a file.
  std::filesystem::create_directory(voce() / "dentro");  // a folder in the entry's place is not removed
  EXPECT_TRUE(avvio(programma).set_autostart(false).error().starts_with("avvio: " + voce().string() + ": "));
}

}  // namespace
}  // namespace qv::desktop
