/*
 * Turns files picked or dropped by the user into short-lived choices, and checks which are
 * refused, how long they last and whether they may be sent protected. register_scelta checks a
 * path and returns a view with an id; scelta_path later exchanges that id for the path, checking
 * age and file again. Dropped files are registered together and collected by take_dropped_files. A
 * virtual clock moves time, so expiry is tested without waiting. The last two tests cover the
 * limits of compress_photo.
 */
#include "media/scelte.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include "media/compressione.hpp"
#include "qv/esecuzione/orologio_virtuale.hpp"
#include "strumenti.hpp"

namespace qv::desktop::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct SceltePerProva : ::testing::Test {
  // Members are initialised before this body runs, so new_scelte receives the path of dati before
  // the folder exists on disk.
  SceltePerProva() {
    fs::create_directories(dati);
    fs::create_directories(fuori);
  }
  // Writes outside dati, where files may be chosen; the default content is plain text.
  fs::path file(std::string nome, Bytes contenuto = Bytes{'c', 'i', 'a', 'o'}) {
    const auto p = fuori / nome;
    write_file(p, contenuto);
    return p;
  }
  std::expected<SceltaView, std::string> scegli(const fs::path& p) { return register_scelta(*scelte, p, orologio->adesso()); }

  Cartella cartella;
  fs::path dati = cartella.path() / "dati";
  fs::path fuori = cartella.path() / "fuori";
  std::shared_ptr<esecuzione::OrologioVirtuale> orologio = std::make_shared<esecuzione::OrologioVirtuale>();
  // The clock is handed over because register_dropped_files takes no time argument, unlike
  // register_scelta and scelta_path.
  std::shared_ptr<Scelte> scelte = new_scelte({dati}, orologio);
};

TEST_F(SceltePerProva, WhatIsRefused) {
  const auto vuoto = file("vuoto.txt", {});
  const auto due_giga = fuori / "grande.bin";
  const auto oltre = fuori / "oltre.bin";
  // truncate extends the file without writing data, so the size limit is tested without filling
  // the disk.
  ASSERT_EQ(truncate(file("grande.bin").c_str(), static_cast<off_t>(kFileMassimo)), 0);
  ASSERT_EQ(truncate(file("oltre.bin").c_str(), static_cast<off_t>(kFileMassimo + 1)), 0);
  write_file(dati / "registro.txt", Bytes{'x'});
  fs::create_symlink(dati / "registro.txt", fuori / "collegamento");
  fs::create_symlink(fuori / "nessuno", fuori / "rotto");
  fs::create_directories(fuori / "cartella");
  struct Caso {
    fs::path percorso;
    std::string errore;
  };
  // The path through ".." and the symbolic link both end inside dati and get the same refusal as
  // the direct path, so the comparison has to use the resolved path. A broken link is reported
  // like a missing file.
  const std::vector<Caso> casi{
      {vuoto, "il file e' vuoto"},
      {oltre, "il file e' troppo grande"},
      {dati / "registro.txt", "questo file sta fra i dati di Morvane e non si manda"},
      {fuori / ".." / "dati" / "registro.txt", "questo file sta fra i dati di Morvane e non si manda"},
      {fuori / "collegamento", "questo file sta fra i dati di Morvane e non si manda"},
      {fuori / "rotto", "il file non si trova o non si legge"},
      {fuori / "manca", "il file non si trova o non si legge"},
      {fuori / "cartella", "non e' un file"},
  };
  for (const auto& c : casi) EXPECT_EQ(scegli(c.percorso).error(), c.errore) << c.percorso;
  const auto grande = scegli(due_giga);
  ASSERT_TRUE(grande) << grande.error();
  // The limit itself is allowed; one byte more was refused above.
  EXPECT_EQ(grande->byte, kFileMassimo);
}

TEST_F(SceltePerProva, AChoiceLivesSixHundredSecondsAndTheThirtyThirdPushesOutTheFirst) {
  const auto primo = *scegli(file("a.txt"));
  EXPECT_EQ(primo.filename, "a.txt");
  EXPECT_EQ(primo.mime, "text/plain");
  EXPECT_EQ(primo.id.size(), 32u);
  orologio->avanza(599s);
  EXPECT_TRUE(scelta_path(*scelte, primo.id, orologio->adesso()));
  // At 599 seconds the choice still resolves; at exactly 600 it is gone.
  orologio->avanza(1s);
  EXPECT_FALSE(scelta_path(*scelte, primo.id, orologio->adesso()));

  std::vector<std::string> ids;
  // Room for 32: the 33rd choice pushes out ids[0], and ids[1] is then the oldest one left.
  for (int i = 0; i < 33; ++i) ids.push_back(scegli(file("f" + std::to_string(i)))->id);
  EXPECT_FALSE(scelta_path(*scelte, ids[0], orologio->adesso()));
  // Forgetting returns whether the id was held, so it is false for one pushed out and for one
  // forgotten before.
  EXPECT_FALSE(forget_scelta(*scelte, ids[0]));
  EXPECT_TRUE(scelta_path(*scelte, ids[1], orologio->adesso()));
  EXPECT_TRUE(forget_scelta(*scelte, ids[1]));
  EXPECT_FALSE(forget_scelta(*scelte, ids[1]));
}

TEST_F(SceltePerProva, AMovedOrReplacedFileNoLongerResolves) {
  const auto p = file("b.txt");
  const auto spostato = *scegli(p);
  fs::rename(p, fuori / "c.txt");
  EXPECT_FALSE(scelta_path(*scelte, spostato.id, orologio->adesso()));
  const auto q = file("d.txt");
  const auto sostituito = *scegli(q);
  fs::remove(q);
  // The path exists again and leads to a regular file, but through a link, so the earlier choice
  // must not follow it.
  fs::create_symlink(fuori / "c.txt", q);
  EXPECT_FALSE(scelta_path(*scelte, sostituito.id, orologio->adesso()));
}

TEST_F(SceltePerProva, ADropTakesEightAndReportsForFiveSeconds) {
  std::vector<fs::path> lasciati;
  for (int i = 0; i < 10; ++i) lasciati.push_back(file("l" + std::to_string(i) + ".txt"));
  lasciati[2] = fuori;  // a folder is discarded
  register_dropped_files(*scelte, lasciati);
  auto r = take_dropped_files(*scelte, orologio->adesso());
  // The first eight of the ten are considered. The folder in place 2 is discarded, leaving seven,
  // the last being l7.txt. It counts as discarded together with l8 and l9, which makes three.
  ASSERT_EQ(r.lasciati.size(), 7u);
  EXPECT_EQ(r.lasciati[0].filename, "l0.txt");
  EXPECT_EQ(r.lasciati[6].filename, "l7.txt");
  EXPECT_EQ(r.scartati, 3u);
  // Collecting empties the report, so a second call finds neither files nor a discard count.
  r = take_dropped_files(*scelte, orologio->adesso());
  EXPECT_TRUE(r.lasciati.empty());
  EXPECT_EQ(r.scartati, 0u);

  register_dropped_files(*scelte, {file("tardi.txt")});
  orologio->avanza(5s);
  r = take_dropped_files(*scelte, orologio->adesso());
  EXPECT_TRUE(r.lasciati.empty());
  // After five seconds the drop is no longer reported, but its choice remains: seven from the
  // first drop plus this one.
  EXPECT_EQ(scelte->voci.size(), 8u);
}

TEST_F(SceltePerProva, AnEncryptedPdfCannotBeSentProtected) {
  std::string pdf = "%PDF-1.7\n";
  // Padding that pushes /Encrypt more than 6,000 bytes into the file, so looking at the beginning
  // alone would miss it.
  pdf += std::string(6000, ' ');
  const auto chiaro = *scegli(file("a.pdf", Bytes(pdf.begin(), pdf.end())));
  EXPECT_EQ(chiaro.mime, "application/pdf");
  EXPECT_TRUE(chiaro.si_protegge);
  pdf += "/Encrypt 5 0 R\n";
  EXPECT_FALSE(scegli(file("b.pdf", Bytes(pdf.begin(), pdf.end())))->si_protegge);
}

// The name never decides: a picture under a PDF's name may go protected, an Office file under a
// text's name may not. Nor may AIFF or CAF sound, which the type check knows but the content
// classes do not count as audio, whatever it is called.
TEST_F(SceltePerProva, WhatTheFirstBytesAreDecidesWhetherAFileMayBeSentProtected) {
  // Pads each header with zeros to 64 bytes.
  auto con_zeri = [](std::string testa) {
    Bytes b(testa.begin(), testa.end());
    b.resize(64, 0);
    return b;
  };
  // Strings with zero bytes inside are built with an explicit length, since they would otherwise
  // stop at the first zero. In relazione.pdf the 4 signature bytes and 26 fillers put
  // [Content_Types].xml at offset 30, where the first entry name of a ZIP file begins.
  const struct {
    std::string nome;
    Bytes contenuto;
    bool si_protegge;
  } casi[] = {
      {"foto.pdf", con_zeri("\x89PNG\r\n\x1a\n"), true},
      {"nota.jpg", Bytes{'c', 'i', 'a', 'o', '\n'}, true},
      {"lettera.txt", con_zeri("{\\rtf1\\ansi ciao}"), false},
      {"relazione.pdf", con_zeri(std::string("PK\x03\x04", 4) + std::string(26, 'x') + "[Content_Types].xml"), false},
      {"tabella.txt", con_zeri("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"), false},
      {"programma.png", con_zeri("\x7F" "ELF\x02\x01\x01"), false},
      {"suono.aiff", con_zeri(std::string("FORM\0\0\0\x2E" "AIFFCOMM", 16)), false},
      {"suono.mp3", con_zeri(std::string("caff\0\x01\0\0desc", 12)), false},
  };
  for (const auto& c : casi) {
    const auto scelta = scegli(file(c.nome, c.contenuto));
    // Files that may not go protected are still accepted as choices; only si_protegge differs.
    ASSERT_TRUE(scelta) << c.nome << ": " << scelta.error();
    EXPECT_EQ(scelta->si_protegge, c.si_protegge) << c.nome;
  }
}

// A PNG of 200 bytes whose header declares 100,000 pixels a side: refused on its header,
// before any picture is allocated.
TEST(Compressione, APictureDeclaringGigabytesIsRefusedBeforeAllocation) {
  Cartella cartella;
  // The two sizes are 0x000186A0, which is 100,000. At 8 bits and three channels per pixel the
  // decoded picture would need 30 billion bytes.
  Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
            0x00, 0x01, 0x86, 0xA0, 0x00, 0x01, 0x86, 0xA0, 8, 2, 0, 0, 0};
  const std::uint32_t crc = 0;  // the decoder refuses on the size whatever the sum says
  for (int i = 3; i >= 0; --i) png.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
  png.resize(200, 0);
  const auto sorgente = cartella.path() / "enorme.png";
  write_file(sorgente, png);
  // ru_maxrss is the highest resident size reached so far and does not fall again, so the
  // difference shows even memory that was already freed.
  auto picco = [] {
    rusage uso{};
    getrusage(RUSAGE_SELF, &uso);
    return uso.ru_maxrss;  // KiB
  };
  const auto prima = picco();
  const auto esito = compress_photo(sorgente, cartella.path(), 7);
  EXPECT_LT(picco() - prima, 16 * 1024);
  ASSERT_FALSE(esito);
  EXPECT_EQ(esito.error(), "la foto non si comprime");
  // The output name carries the number passed as the last argument; a refusal leaves no such file.
  EXPECT_FALSE(fs::exists(cartella.path() / "compressa-7.jpg"));
}

TEST(Compressione, TheSizeLimit) {
  Cartella cartella;
  const auto sorgente = cartella.path() / "grande.jpg";
  write_file(sorgente, Bytes{0xFF, 0xD8, 0xFF});
  // Only the three leading bytes are real; the declared size alone must cause the refusal.
  ASSERT_EQ(truncate(sorgente.c_str(), static_cast<off_t>(kFotoMassima + 1)), 0);
  EXPECT_EQ(compress_photo(sorgente, cartella.path(), 1).error(), "la foto e' troppo grande per comprimerla");
  EXPECT_EQ(compress_photo(cartella.path() / "manca.jpg", cartella.path(), 1).error().rfind("la foto non si legge: ", 0), 0u);
  // A file that holds more than its size said (it grew after the check, as this one always
  // does) is read no further than that size.
  EXPECT_EQ(compress_photo("/proc/self/maps", cartella.path(), 1).error(), "la foto e' cambiata mentre si leggeva");
}

}  // namespace
}  // namespace qv::desktop::test
