// A file the store keeps open, reached by a hard link outside the data folder (a bind mount of the
// folder reaches it the same way), picked in a dialog to send, to import or to have an archive
// saved over it: refused in the window's words before anything opens it, so that SQLite's locks
// on the store stay where they were.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "comandi/client_di_prova.hpp"
#include "sistema/dialoghi.hpp"

namespace qv::desktop::test {
namespace {

namespace fs = std::filesystem;

// Whether this process holds SQLite's read lock at byte 128 of the shared index, the one that
// tells another process opening the store that the index is live.
bool holds_the_index_read_lock(const fs::path& shm) {
  struct stat info {};
  if (::stat(shm.c_str(), &info) != 0) return false;
  std::ifstream locks("/proc/locks");
  const std::string pid = std::to_string(::getpid());
  const std::string inode = ":" + std::to_string(info.st_ino);
  for (std::string line; std::getline(locks, line);) {
    std::istringstream in(line);
    std::string numero, specie, avviso, tipo, processo, file, da;
    in >> numero >> specie >> avviso >> tipo >> processo >> file >> da;
    if (specie == "POSIX" && tipo == "READ" && processo == pid && file.ends_with(inode) && da == "128") return true;
  }
  return false;
}

struct FilePropriScelti : ConClient {
  FilePropriScelti() { set_file_dialogs(dialoghi); }
  ~FilePropriScelti() override { set_file_dialogs(nullptr); }

  std::shared_ptr<DialoghiScritti> dialoghi = std::make_shared<DialoghiScritti>();
};

TEST_F(FilePropriScelti, AFileTheStoreKeepsOpenIsRefusedByAnyPathAndSQLitesLocksStay) {
  const auto& percorsi = nucleo->percorsi;
  const fs::path shm = fs::path(percorsi.database).concat("-shm");
  // The data folder's own lock is taken by the program's start, which this bench skips.
  std::ofstream(percorsi.cartella / "istanza.lock").flush();
  const fs::path fuori = cartella.path() / "fuori";
  fs::create_directories(fuori);
  ASSERT_TRUE(holds_the_index_read_lock(shm));

  const std::vector<std::string> propri = {"morvane.qvdb-shm", "morvane.qvdb-wal", "morvane.qvdb",
                                           "morvane.qvdb.clients.lock", "istanza.lock"};
  const std::vector<std::pair<std::string, std::string>> comandi = {
      {"desktop_scegli_file", "{}"},
      {"desktop_importa_archivio", R"({"passphrase":"cavallo batteria graffetta"})"},
      {"desktop_esporta_archivio", R"({"scopo":"backup","passphrase":"cavallo batteria graffetta"})"},
  };
  for (const auto& nome : propri) {
    const fs::path link = fuori / ("preso-" + nome);
    fs::create_hard_link(percorsi.cartella / nome, link);
    for (const auto& [comando, corpo] : comandi) {
      SCOPED_TRACE(comando + " " + nome);
      dialoghi->answer(std::optional<fs::path>(link));
      EXPECT_EQ(chiama(comando, corpo),
                "ok {\"error\":\"questo file e' " + nome + " fra i dati di Morvane, che lo tiene aperto: scegline un altro\"}");
      EXPECT_TRUE(holds_the_index_read_lock(shm));
      EXPECT_TRUE(fs::equivalent(link, percorsi.cartella / nome));
    }
  }
}

}  // namespace
}  // namespace qv::desktop::test
