// Anna's first device writes her account's backup through the driver's line; a device linked to
// her account afterwards imports it, and a second import of the same file adds nothing. Her first
// device also sends its history straight to a device linked after it, which takes it in. The
// backup also makes an empty folder her device again, against the service, back in her group.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "qv/test/temporary_folder.hpp"
#include "scena.hpp"

namespace qv::e2e {
namespace {

// Anna's first device in contact with Bruno, and a second device of hers not yet linked.
struct ArchivioTraDispositivi : ::testing::Test {
  qv::test::TemporaryFolder cartella;
  ServizioAvviato servizio{cartella.path / "servizio", false};
  const std::string bruno = [this] {
    servizio.crea_account("anna");
    return servizio.crea_account("bruno");
  }();
  Guidato a1{servizio, cartella.path / "a1"};
  Guidato a2{servizio, cartella.path / "a2"};
  Guidato b1{servizio, cartella.path / "b1"};

  void SetUp() override {
    a1.collega(servizio, "anna");
    b1.collega(servizio, "bruno");
    ASSERT_EQ(a1.fai("accetta " + b1.fai("invito Bruno")), bruno);
  }
};

TEST_F(ArchivioTraDispositivi, ABackupWrittenOnOneDeviceImportsOnAnotherOnce) {
  a1.fai("scrivi " + bruno + " prima del backup");

  const std::string percorso = (cartella.path / "anna.qvx").string();
  const std::string scritto = a1.fai("esporta backup " + percorso + " cavallo batteria graffetta");
  EXPECT_TRUE(scritto.starts_with("frame=")) << scritto;
  ASSERT_TRUE(a1.evento("archivio_esportato", {"percorso=" + percorso}));

  a2.collega(servizio, "anna");
  const std::string importato = a2.fai("importa " + percorso + " cavallo batteria graffetta");
  EXPECT_EQ(importato.find(" messaggi=0 "), std::string::npos) << importato;
  EXPECT_NE(a2.fai("storia " + bruno).find("prima del backup"), std::string::npos);
  ASSERT_TRUE(a2.evento("archivio_avanzamento", {"verso=importazione"}));
  ASSERT_TRUE(a2.evento("archivio_importato"));
  EXPECT_EQ(a2.fai("importa " + percorso + " cavallo batteria graffetta"),
            "contatti=0 messaggi=0 gruppi=0 messaggi_di_gruppo=0 allegati=0");
  EXPECT_TRUE(a2.chiedi("importa " + percorso + " un'altra").starts_with("errore importa backup_passphrase_non_apre"));
}

// Anna's device is lost after its backup: the backup makes an empty folder that device again, which
// writes to Bruno and hears from him with the history it had; a folder that holds an account
// refuses it.
TEST_F(ArchivioTraDispositivi, ABackupRestoresTheDeviceIntoAnEmptyFolderOnly) {
  a1.fai("scrivi " + bruno + " prima del backup");
  const auto arrivato = b1.evento("ricevuto", {"corpo=prima del backup"});
  ASSERT_TRUE(arrivato);
  const std::string anna = campo(*arrivato, "peer");
  const std::string percorso = (cartella.path / "anna.qvx").string();
  a1.fai("esporta backup " + percorso + " cavallo batteria graffetta");
  a1.chiudi();

  EXPECT_TRUE(b1.chiedi("ripristina " + percorso + " cavallo batteria graffetta")
                  .starts_with("errore ripristina backup"));
  EXPECT_TRUE(a2.fai("ripristina " + percorso + " cavallo batteria graffetta").starts_with("contatti=1 "));
  a2.chiudi();
  a2.riapri();
  a2.avvia();
  EXPECT_NE(a2.fai("storia " + bruno).find("prima del backup"), std::string::npos);
  a2.fai("scrivi " + bruno + " sono di nuovo qui");
  EXPECT_TRUE(b1.evento("ricevuto", {"peer=" + anna, "corpo=sono di nuovo qui"}));
  b1.fai("scrivi " + anna + " bentornata");
  EXPECT_TRUE(a2.evento("ricevuto", {"peer=" + bruno, "corpo=bentornata"}));
}

// A member lets a device back in by itself only when the request is a week fresh and the member
// has held the group for longer than a week: both clocks go past that week.
constexpr std::uint64_t kOltreLaSettimanaMs = 7 * 86'400'000ULL + 3'600'000;

// Anna's device is lost after its backup while in a group with Bruno: the restored device asks
// Bruno's to take its old leaf's place, is let in without anyone's hand, and reads and writes in
// the group again.
TEST_F(ArchivioTraDispositivi, ARestoredDeviceIsLetBackIntoItsGroup) {
  a1.fai("scrivi " + bruno + " ti aggiungo");
  ASSERT_TRUE(b1.evento("ricevuto", {"corpo=ti aggiungo"}));
  ASSERT_NE(b1.fai("pacchetti 5"), "0");
  const std::string fatto = a1.fai("gruppo-nuovo gita");
  const std::string id = fatto.substr(0, fatto.find(' '));
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(a1.fai("gruppo-aggiungi " + id + " bruno").starts_with(id + " "));
  ASSERT_TRUE(b1.evento("gruppo_entrato", {"gruppo=" + id}));
  const std::string percorso = (cartella.path / "anna.qvx").string();
  a1.fai("esporta backup " + percorso + " cavallo batteria graffetta");
  a1.chiudi();

  b1.fai("orologio-avanti " + std::to_string(kOltreLaSettimanaMs));
  EXPECT_NE(a2.fai("ripristina " + percorso + " cavallo batteria graffetta").find(" gruppi=1 "), std::string::npos);
  a2.chiudi();
  a2.riapri();
  a2.fai("orologio-avanti " + std::to_string(kOltreLaSettimanaMs));
  a2.avvia();
  ASSERT_TRUE(a2.evento("gruppo_entrato", {"gruppo=" + id}));
  // Bruno writes once his device has taken the restored one's change: a message sealed in the
  // epoch before is not for a device that entered after it.
  ASSERT_TRUE(b1.evento("gruppo_cambiato", {"gruppo=" + id}));
  b1.fai("gruppo-scrivi " + id + " bentornata nel gruppo");
  EXPECT_TRUE(a2.evento("gruppo_ricevuto", {"gruppo=" + id, "corpo=bentornata nel gruppo"}));
  a2.fai("gruppo-scrivi " + id + " eccomi");
  EXPECT_TRUE(b1.evento("gruppo_ricevuto", {"gruppo=" + id, "corpo=eccomi"}));
}

// The digest of the picture the device holds, from its photograph of the store; "-" for none.
std::string held_photo(Guidato& g, const std::filesystem::path& file) {
  g.fai("fotografia " + file.string());
  std::ifstream in(file);
  for (std::string riga; std::getline(in, riga);) {
    if (riga.starts_with("profilo ")) return campo(riga, "foto");
  }
  return {};
}

// Anna's photo, set on her first device, reaches a device linked later through her backup, whose
// own backup then carries it on to a third. The later device has heard of the photo from the
// first before the import, as a device linked while the other runs does.
TEST_F(ArchivioTraDispositivi, ThePhotoGoesFromBackupToBackup) {
  a1.fai("foto");
  const std::string foto = held_photo(a1, cartella.path / "a1.txt");
  ASSERT_NE(foto, "-");
  const std::string primo = (cartella.path / "anna.qvx").string();
  a1.fai("esporta backup " + primo + " cavallo batteria graffetta");
  a2.collega(servizio, "anna");
  a1.chiudi();
  a1.riapri();
  a1.avvia();
  a1.fai("scrivi " + bruno + " dopo il collegamento");
  ASSERT_TRUE(a2.evento("sincronizzato", {"corpo=dopo il collegamento"}));
  // The profile her first device told it names the photo; the picture itself came with nothing.
  EXPECT_EQ(held_photo(a2, cartella.path / "a2-prima.txt"), "-");
  a2.fai("importa " + primo + " cavallo batteria graffetta");
  EXPECT_EQ(a2.fai("stato_foto"), "c_e=1 chi=contatti");
  EXPECT_EQ(held_photo(a2, cartella.path / "a2.txt"), foto);

  const std::string secondo = (cartella.path / "anna-2.qvx").string();
  a2.fai("esporta backup " + secondo + " cavallo batteria graffetta");
  a1.chiudi();
  Guidato a3{servizio, cartella.path / "a3"};
  a3.collega(servizio, "anna");
  a3.fai("importa " + secondo + " cavallo batteria graffetta");
  EXPECT_EQ(a3.fai("stato_foto"), "c_e=1 chi=contatti");
  EXPECT_EQ(held_photo(a3, cartella.path / "a3.txt"), foto);
}

TEST_F(ArchivioTraDispositivi, AHistorySentToALaterDeviceArrivesWhole) {
  a1.fai("scrivi " + bruno + " prima del trasferimento");
  a2.collega(servizio, "anna");
  EXPECT_TRUE(a2.chiedi("storia " + bruno).starts_with("errore storia contatto_sconosciuto"));
  // The first device keeps its own device list for a minute; opened again, it reads the new one.
  a1.chiudi();
  a1.riapri();
  a1.avvia();

  const std::string mandata = a1.fai("trasferisci");
  EXPECT_TRUE(mandata.starts_with("frame=")) << mandata;
  const auto ricevuta = a2.evento("cronologia_ricevuta");
  ASSERT_TRUE(ricevuta);
  EXPECT_EQ(ricevuta->find("messaggi=0"), std::string::npos) << *ricevuta;
  EXPECT_NE(a2.fai("storia " + bruno).find("prima del trasferimento"), std::string::npos);
}

}  // namespace
}  // namespace qv::e2e
