// The archive commands on an engine linked to the test service: the account exported to the
// file a scripted dialog picks, and that file imported again through the other command.
#include <gtest/gtest.h>

#include <filesystem>

#include "comandi/client_di_prova.hpp"
#include "qv/client/client.hpp"
#include "qv/client/engine.hpp"
#include "qv/store/messaggi/eliminazione_messaggi.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"
#include "sistema/dialoghi.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::desktop::test {
namespace {

namespace fs = std::filesystem;

struct ArchiviDalComando : ConClient {
  ArchiviDalComando() { set_file_dialogs(dialoghi); }
  ~ArchiviDalComando() override { set_file_dialogs(nullptr); }

  std::string esporta(const fs::path& dove, std::string_view corpo) {
    dialoghi->answer(std::optional<fs::path>(dove));
    return chiama("desktop_esporta_archivio", corpo);
  }
  std::string importa(const fs::path& da, std::string_view corpo) {
    dialoghi->answer(std::optional<fs::path>(da));
    return chiama("desktop_importa_archivio", corpo);
  }

  std::shared_ptr<DialoghiScritti> dialoghi = std::make_shared<DialoghiScritti>();
};

TEST_F(ArchiviDalComando, ExportToThePickedFileAndImportItBack) {
  const auto bea = contatto("bea", 3);
  std::int64_t riga = 0;
  {
    auto store = test_engine(client()).store.lock();
    store::NewMessage m;
    m.peer = bea.address;
    m.at_ms = orologio->unix_ms();
    m.state = "ricevuto";
    m.body = "ciao";
    m.uid = "u1";
    auto scritta = store::store_message(*store, m, {}, orologio->unix_ms());
    ASSERT_TRUE(scritta);
    riga = *scritta;
  }
  const fs::path archivio = cartella.path() / "fuori.qvx";
  constexpr std::string_view sigillato = R"({"scopo":"backup","passphrase":"cavallo batteria graffetta"})";
  EXPECT_EQ(esporta(archivio, sigillato), R"(ok {"ok":{"allegati":0,"frame":3}})");
  EXPECT_EQ(dialoghi->proposti().back(), "morvane-backup.qvx");
  EXPECT_TRUE(fs::exists(archivio));

  // The store already holds all of it: the import adds nothing and succeeds.
  EXPECT_EQ(importa(archivio, R"({"passphrase":"cavallo batteria graffetta"})"),
            R"(ok {"ok":{"allegati":0,"contatti":0,"gruppi":0,"messaggi":0,"messaggi_di_gruppo":0}})");
  const auto sbagliata = importa(archivio, R"({"passphrase":"un'altra"})");
  EXPECT_NE(sbagliata.find("backup_passphrase_non_apre"), std::string::npos) << sbagliata;
  // A message the archive brings back comes without its read mark, and the reply says so.
  ASSERT_TRUE(store::delete_message(*test_engine(client()).store.lock(), testo(bea), riga));
  EXPECT_EQ(importa(archivio, R"({"passphrase":"cavallo batteria graffetta"})"),
            R"(ok {"ok":{"allegati":0,"contatti":0,"gruppi":0,"messaggi":1,"messaggi_di_gruppo":0,"non_portato":")"
            R"(l'archivio non porta le conferme di lettura: i messaggi ricevuti tornano da leggere e quelli inviati )"
            R"(restano consegnati"}})");

  // A backup is never clear; a dialog closed without a file does nothing.
  const auto in_chiaro = esporta(cartella.path() / "chiaro.qvx", R"({"scopo":"backup","passphrase":null})");
  EXPECT_NE(in_chiaro.find("\"error\""), std::string::npos) << in_chiaro;
  EXPECT_FALSE(fs::exists(cartella.path() / "chiaro.qvx"));
  dialoghi->answer(std::optional<fs::path>());
  EXPECT_EQ(chiama("desktop_esporta_archivio", sigillato), R"(ok {"ok":null})");
  // The finished archive would take the place of what holds the chosen name: never the program's.
  EXPECT_EQ(esporta(nucleo->percorsi.database, sigillato), R"(ok {"error":"scegli una cartella fuori da Morvane"})");
  dialoghi->answer(std::optional<fs::path>());
  EXPECT_EQ(chiama("desktop_importa_archivio", R"({"passphrase":null})"), R"(ok {"ok":null})");
}

}  // namespace
}  // namespace qv::desktop::test
