/*
 * Saves an attachment into a folder and checks its final name, its mark of the web and what is
 * left behind after a failure. A test fills a DaSalvare and passes it to save_into_folder with the
 * register of opened files, a check that can be told to refuse, and system steps that can be
 * replaced one by one. Whichever step fails, the target folder must end up empty. The last tests
 * exercise the mark and the move on their own.
 */
#include "media/salvataggio.hpp"

#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <algorithm>

#include "sistema/segno_del_web.hpp"
#include "strumenti.hpp"
#include "viste/aperti.hpp"

namespace qv::desktop::test {
namespace {

namespace fs = std::filesystem;

// Sorted because directory iteration has no fixed order. Nothing is filtered out, so a leftover
// temporary file would show up.
std::vector<std::string> names_in(const fs::path& cartella) {
  std::vector<std::string> nomi;
  for (const auto& e : fs::directory_iterator(cartella)) nomi.push_back(e.path().filename().string());
  std::ranges::sort(nomi);
  return nomi;
}

struct Salvataggio : ::testing::Test {
  Salvataggio() {
    fs::create_directories(utente);
    aperti->set_store_key(SecretKey32{});
    // EXPECT and not ASSERT: a fatal assertion returns from its function with a value, which a
    // constructor does not allow.
    EXPECT_TRUE(aperti->prepare_aperti_folder());
  }

  // Without nome_scelto the attachment's own name is used, and an empty dove means utente. The
  // callback reads ancora when it is called, so a test can withdraw the message halfway through a
  // save.
  std::expected<Salvato, std::string> salva(std::optional<std::string> nome_scelto, std::string nome_allegato = "photo.jpg",
                                            const PassiDelSistema& p = real_system_steps(), fs::path dove = {}) {
    DaSalvare s{dove.empty() ? utente : dove, std::move(nome_scelto), std::move(nome_allegato), ByteView(jpeg), std::nullopt,
                [this] { return ancora; }};
    return save_into_folder(s, *aperti, controllo, p);
  }

  // Comes first because the paths below are built from it during initialisation.
  Cartella cartella;
  fs::path utente = cartella.path() / "scaricati";
  std::shared_ptr<RegistroAperti> aperti = RegistroAperti::create(cartella.path() / "aperti", cartella.path() / "aperti" / "aperti.json");
  ControlloCheRegistra controllo;
  // Begins with the JPEG start marker and JFIF tag and ends with the end marker, with no picture
  // between them.
  Bytes jpeg{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0, 1, 0xFF, 0xD9};
  bool ancora = true;
};

TEST_F(Salvataggio, NamesThatAreNotAllowed) {
  // Covers device names in any case, with an extension, a space before the dot or a superscript
  // digit; a trailing dot or space; invisible, direction-changing and control characters; 256
  // bytes; and invalid UTF-8. The literal "a\x01" "b" is split because b would otherwise be read
  // as another hex digit.
  for (const std::string& nome : std::vector<std::string>{"con.txt", "CON .txt", "lpt\u00b9", "Lpt3.log", "conin$", "finisce.", "finisce ", "a\u202ebc.txt",
                                 "a\u200bb", "a:b", "a\x01" "b", "a\u0085b", ".", "..", "", std::string(256, 'a'), "\xff\xfe"}) {
    EXPECT_FALSE(is_allowed_file_name(nome)) << nome;
  }
  // Near misses: com10 has two digits and lpt has none, so neither is a device name, and 255 bytes
  // still fit.
  for (const std::string& nome : std::vector<std::string>{"console.txt", "com10", "lpt", "photo (1).jpg", ".profile", std::string(255, 'a'), "caff\u00e8.txt"}) {
    EXPECT_TRUE(is_allowed_file_name(nome)) << nome;
  }
  EXPECT_EQ(salva("con.txt").error(), "il nome del file non e' ammesso");
  EXPECT_TRUE(names_in(utente).empty());
}

TEST_F(Salvataggio, ATakenNameGetsANumberAndTheHundredthGivesUp) {
  EXPECT_EQ(salva(std::nullopt)->nome, "photo.jpg");
  EXPECT_EQ(salva(std::nullopt)->nome, "photo (1).jpg");
  EXPECT_EQ(salva(std::nullopt)->nome, "photo (2).jpg");
  EXPECT_EQ(read_file(utente / "photo (2).jpg"), jpeg);
  EXPECT_TRUE(has_mark_of_the_web(utente / "photo (2).jpg"));
  // A leading dot does not start an extension, so the number goes at the end. In archive.tar.gz it
  // goes before the last extension only.
  EXPECT_EQ(salva(".profile")->nome, ".profile");
  EXPECT_EQ(salva(".profile")->nome, ".profile (1)");
  EXPECT_EQ(salva("archive.tar.gz")->nome, "archive.tar.gz");
  EXPECT_EQ(salva("archive.tar.gz")->nome, "archive.tar (1).gz");
  // Fills in 3 to 99. With the plain name, (1) and (2) already there, a hundred names are taken
  // and the next save gives up.
  for (int n = 3; n < 100; ++n) write_file(utente / ("photo (" + std::to_string(n) + ").jpg"), jpeg);
  EXPECT_EQ(salva(std::nullopt).error(), "troppi file con lo stesso nome nella cartella");
  for (const auto& nome : names_in(utente)) EXPECT_FALSE(is_temp_part_name(nome)) << nome;
  EXPECT_TRUE(aperti->in_corso().empty());
}

TEST_F(Salvataggio, EveryFailingStepLeavesNoTemporaryFile) {
  struct Caso {
    std::string nome;
    std::function<void(PassiDelSistema&)> guasto;
    std::string errore;
  };
  const std::vector<Caso> casi{
      {"scrittura", [](PassiDelSistema& p) { p.write_into_file = [](auto&, ByteView) -> Fatto { return std::unexpected(std::string("il file non si scrive: disco pieno")); }; },
       "il file non si scrive: disco pieno"},
      {"segno", [](PassiDelSistema& p) {
         // Reports the mark as missing when it is read back, as on a file system that drops it;
         // the save must then fail rather than leave an unmarked file.
         p.has_mark_of_the_web = [](auto&) { return false; };
       }, "la cartella scelta non conserva il segno di sicurezza"},
      {"spostamento", [](PassiDelSistema& p) {
         p.move_file_no_replace = [](auto&, auto&) { return std::make_error_code(std::errc::permission_denied); };
       }, "il file non prende il suo nome: Permission denied"},
  };
  for (const auto& c : casi) {
    // Fresh real steps for each case, so that one fault is active at a time.
    auto passi = real_system_steps();
    c.guasto(passi);
    EXPECT_EQ(salva(std::nullopt, "photo.jpg", passi).error(), c.errore) << c.nome;
    EXPECT_TRUE(names_in(utente).empty()) << c.nome;
  }
  // The check's own text comes back unchanged as the error of the save.
  controllo.refuse_with("il controllo ha trovato un virus");
  EXPECT_EQ(salva(std::nullopt).error(), "il controllo ha trovato un virus");
  EXPECT_TRUE(names_in(utente).empty());
  controllo.refuse_with(std::nullopt);
  // Only the start of the message is compared, because the rest depends on the system's error.
  EXPECT_EQ(salva(std::nullopt, "x.jpg", real_system_steps(), cartella.path() / "non-c-e").error().rfind("la cartella non accetta il file: ", 0), 0u);
  EXPECT_TRUE(aperti->in_corso().empty());
}

TEST_F(Salvataggio, TheMessageDeletedWhileWrittenLeavesNothing) {
  DaSalvare s{utente, std::nullopt, "photo.jpg",
              Scrittore([this](const fs::path& p) -> Fatto {
                // The file is written in full before the message disappears, so the save has to
                // ask again after writing and remove what it wrote.
                write_file(p, jpeg);
                ancora = false;
                return {};
              }),
              std::nullopt, [this] { return ancora; }};
  EXPECT_EQ(save_into_folder(s, *aperti, controllo).error(), kMessaggioSparito);
  EXPECT_TRUE(names_in(utente).empty());
}

TEST_F(Salvataggio, OpeningRecordsTheCopyDirectlyInItsFolder) {
  const auto cartella_aperti = *aperti->aperti_folder_if_ready();
  DaSalvare s{cartella_aperti, std::nullopt, "photo.jpg", ByteView(jpeg), RichiestaDiApertura{"realm:x/aci:1", false, 4, std::nullopt, false},
              [] { return true; }};
  const auto aperto = save_into_folder(s, *aperti, controllo);
  ASSERT_TRUE(aperto) << aperto.error();
  EXPECT_TRUE(aperto->aperto);
  ASSERT_EQ(controllo.aperti().size(), 1u);
  // The check is given the path of the copy directly inside the folder, under the same name that
  // the register records.
  EXPECT_EQ(controllo.aperti()[0], cartella_aperti / aperto->nome);
  ASSERT_EQ(aperti->entries().size(), 1u);
  EXPECT_EQ(aperti->entries()[0].file, aperto->nome);

  // Only a file that was read and judged may be opened.
  s.contenuto = Scrittore([](const fs::path&) -> Fatto { return {}; });
  // The request to open is still in s. Replacing the bytes with a writer is what turns this into a
  // file that can only be saved.
  EXPECT_EQ(save_into_folder(s, *aperti, controllo).error(), "questo file si puo' solo salvare");
}

TEST(SegnoDelWeb, TheZoneLines) {
  auto b = [](std::string_view t) { return Bytes(t.begin(), t.end()); };
  struct Caso {
    Bytes flusso;
    bool segno;
  };
  // Zones 3 and 4 count as marked. Case, surrounding spaces, a leading zero and a plus sign are
  // tolerated; trailing characters, as in 3; or 03x, are not. A zone 4 line counts even after a
  // zone 1 line. UTF-16 is read only with its byte order mark, and an odd last byte does no harm.
  const std::vector<Caso> casi{
      {b("[ZoneTransfer]\r\nZoneId=3\r\n"), true},
      {b("[ZoneTransfer]\nZoneId=2\nHostUrl=x\n"), false},
      {b(" zoneid = 4 \n"), true},
      {b("ZoneId=3;\nZoneId=03x\n"), false},
      {b("ZoneId=03\n"), true},
      {b("ZoneId=+3\n"), true},
      {b("ZoneId=1\nZoneId=4\n"), true},
      {b("ZoneId\n3\n"), false},
      {{0xFF, 0xFE, 'Z', 0, 'o', 0, 'n', 0, 'e', 0, 'I', 0, 'd', 0, '=', 0, '3', 0, '\n', 0, 'x'}, true},
      {{'Z', 0, 'o', 0, 'n', 0, 'e', 0, 'I', 0, 'd', 0, '=', 0, '3', 0}, false},
  };
  for (const auto& c : casi) EXPECT_EQ(parse_zone_identifier(c.flusso), c.segno) << std::string(c.flusso.begin(), c.flusso.end());
}

TEST(SegnoDelWeb, WritingReplacesTheStreamAndMovesNeverReplace) {
  Cartella cartella;
  const auto f = cartella.path() / "f";
  write_file(f, Bytes{1});
  const std::string vecchio = "[ZoneTransfer]\r\nZoneId=2\r\nHostUrl=https://x\r\n";
  ASSERT_EQ(setxattr(f.c_str(), "user.Zone.Identifier", vecchio.data(), vecchio.size(), 0), 0);
  EXPECT_FALSE(has_mark_of_the_web(f));
  ASSERT_TRUE(write_mark_of_the_web(f));
  std::string letto(64, '\0');
  // getxattr returns the stored length, which trims the buffer. Equality with kSegnoDelWeb then
  // shows that the old HostUrl line is gone too.
  letto.resize(static_cast<std::size_t>(getxattr(f.c_str(), "user.Zone.Identifier", letto.data(), letto.size())));
  EXPECT_EQ(letto, kSegnoDelWeb);
  EXPECT_FALSE(write_mark_of_the_web(cartella.path() / "manca"));

  const auto g = cartella.path() / "g";
  write_file(g, Bytes{2});
  EXPECT_EQ(move_file_no_replace(f, g), std::errc::file_exists);
  EXPECT_EQ(read_file(f), Bytes{1});
  EXPECT_EQ(read_file(g), Bytes{2});
  // The result is an error code, so false means that the move succeeded.
  EXPECT_FALSE(move_file_no_replace(f, cartella.path() / "h"));
}

}  // namespace
}  // namespace qv::desktop::test
