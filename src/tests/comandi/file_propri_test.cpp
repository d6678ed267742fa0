// A file the store keeps open, reached by a hard link outside the data folder (a bind mount of the
// folder reaches it the same way), picked in a dialog to send, to import or to have an archive
// saved over it, dropped on the window, or put in the place of a file picked before its send:
// refused before anything opens it, so that SQLite's locks on the store stay where they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "comandi/client_di_prova.hpp"
#include "media/scelte.hpp"
#include "qv/test/index_read_lock.hpp"
#include "sistema/dialoghi.hpp"

namespace qv::desktop::test {
namespace {

namespace fs = std::filesystem;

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
  ASSERT_TRUE(qv::test::holds_index_read_lock(shm));

  const std::vector<std::string> propri = {"morvane.qvdb-shm", "morvane.qvdb-wal", "morvane.qvdb",
                                           "morvane.qvdb.clients.lock", "istanza.lock"};
  const auto rifiuto = [](const std::string& nome) {
    return "ok {\"error\":\"questo file e' " + nome + " fra i dati di Morvane, che lo tiene aperto: scegline un altro\"}";
  };
  const auto dal_dialogo = [&](std::string comando, std::string corpo) {
    return [this, comando, corpo](const fs::path& proprio, const fs::path& link) {
      fs::create_hard_link(proprio, link);
      dialoghi->answer(std::optional<fs::path>(link));
      return chiama(comando, corpo);
    };
  };
  struct Via {
    std::string nome;
    std::function<std::string(const fs::path& proprio, const fs::path& link)> usa;
    std::function<std::string(const std::string& nome)> atteso;
  };
  const std::vector<Via> vie = {
      {"pick to send", dal_dialogo("desktop_scegli_file", "{}"), rifiuto},
      {"import", dal_dialogo("desktop_importa_archivio", R"({"passphrase":"cavallo batteria graffetta"})"), rifiuto},
      {"export saved over it",
       dal_dialogo("desktop_esporta_archivio", R"({"scopo":"backup","passphrase":"cavallo batteria graffetta"})"), rifiuto},
      // Dropped on the window: left out and counted with the drop's other files left out.
      {"drop",
       [this](const fs::path& proprio, const fs::path& link) {
         fs::create_hard_link(proprio, link);
         register_dropped_files(*guscio.stati.trova<Scelte>(), {link});
         return chiama("desktop_trascinamento", "{}");
       },
       [](const std::string&) { return std::string(R"(ok {"ok":{"lasciati":[],"scartati":1,"sopra":false}})"); }},
      // A file picked while it was the user's, then put in its place by a hard link before the send.
      {"swapped before the send",
       [this](const fs::path& proprio, const fs::path& link) {
         std::ofstream(link) << "ciao";
         dialoghi->answer(std::optional<fs::path>(link));
         const auto scelta = chiama("desktop_scegli_file", "{}");
         const auto da = scelta.find(R"("id":")");
         EXPECT_NE(da, std::string::npos) << scelta;
         const auto id = scelta.substr(da + 6, scelta.find('"', da + 6) - da - 6);
         fs::remove(link);
         fs::create_hard_link(proprio, link);
         return chiama("qv_client_carica_allegato",
                       R"({"destinazione":"bruno","gruppo":false,"comprimi":false,"scelta":")" + id + "\"}");
       },
       [](const std::string&) { return "ok {\"error\":\"" + std::string(kSceltaScaduta) + "\"}"; }},
  };
  for (const auto& nome : propri) {
    for (const auto& via : vie) {
      SCOPED_TRACE(via.nome + " " + nome);
      const fs::path link = fuori / (via.nome + " " + nome);
      EXPECT_EQ(via.usa(percorsi.cartella / nome, link), via.atteso(nome));
      EXPECT_TRUE(qv::test::holds_index_read_lock(shm));
      EXPECT_TRUE(fs::equivalent(link, percorsi.cartella / nome));
    }
  }
}

}  // namespace
}  // namespace qv::desktop::test
