/*
 * Checks the small files kept beside the store: the count of wrong passphrases, the detach
 * instant, the renewal markers and the envelope itself. Each test works in a temporary folder,
 * writes good or damaged content and reads it back through the functions under test. The rest
 * covers atomic replacement through a sibling file and the emptying of folders, including what
 * happens when a link stands in the way.
 */
#include "custodia/file_di_custodia.hpp"

#include <gtest/gtest.h>

#include "custodia/involucro.hpp"
#include "strumenti.hpp"

namespace qv::desktop {
namespace {

namespace fs = std::filesystem;

struct Cartella : ::testing::Test {
  test::Cartella cartella;
  // Built from the folder's path, so it must stay declared after cartella: members are initialised
  // in the order of declaration.
  Percorsi percorsi = Percorsi::data_folder_layout(cartella.path());
};

using FileDiCustodia = Cartella;

TEST_F(FileDiCustodia, WrongPassphraseCounterReadsDamageAsFive) {
  // A missing file means no failures yet. A file that is there but cannot be read as a number
  // counts as five, so damaging it does not bring the count back to zero.
  EXPECT_EQ(read_passphrase_failures(percorsi), 0u);
  struct Caso {
    std::string contenuto;
    std::uint32_t conto;
  };
  // Spaces around the number and a single plus are accepted. 4294967295 is the largest 32-bit
  // value and is kept; 4294967296 does not fit and reads as damage, hence 5.
  const std::vector<Caso> casi{
      {"3\n", 3},           {" +7 ", 7},          {"4294967295", 4294967295u}, {"-1", 5},  {"tre", 5},
      {"", 5},              {"4294967296", 5},    {"3 4", 5},                  {"++3", 5}, {"\xff\xfe", 5},
  };
  for (const auto& caso : casi) {
    test::write_file(percorsi.passphrase_tentativi, as_bytes(caso.contenuto));
    EXPECT_EQ(read_passphrase_failures(percorsi), caso.conto) << caso.contenuto;
  }
  ASSERT_TRUE(write_passphrase_failures(percorsi, 12));
  EXPECT_EQ(test::read_text(percorsi.passphrase_tentativi), "12");
}

TEST_F(FileDiCustodia, DetachInstantAndMarkers) {
  EXPECT_EQ(read_staccato_time(percorsi), std::nullopt);
  ASSERT_TRUE(write_staccato_time(percorsi, 1'700'000'000'123));
  EXPECT_EQ(read_staccato_time(percorsi), 1'700'000'000'123u);
  test::write_file(percorsi.staccato, as_bytes("ieri"));
  // Unlike the counter, a damaged instant reads as no instant at all.
  EXPECT_EQ(read_staccato_time(percorsi), std::nullopt);

  // The result tells whether the marker was made now. When one is already there the call gives
  // false and leaves its content alone, so the "cancellata" of a renewal under way is not
  // overwritten by "in corso".
  EXPECT_EQ(mark_key_renewal_due(percorsi), true);
  EXPECT_EQ(test::read_text(percorsi.chiave_da_rifare), "in corso\n");
  test::write_file(percorsi.chiave_da_rifare, as_bytes("cancellata"));
  EXPECT_EQ(mark_key_renewal_due(percorsi), false);
  EXPECT_EQ(test::read_text(percorsi.chiave_da_rifare), "cancellata");

  ASSERT_TRUE(mark_senza_tpm_seen(percorsi));
  EXPECT_EQ(test::read_text(percorsi.senza_tpm_vista), "vista\n");
}

TEST_F(FileDiCustodia, AtomicWriteKeepsTheOldFileWhenTheMoveFails) {
  // The sibling takes the target's name with .nuova as its extension and stays in the same folder,
  // where a rename can replace the target in one step.
  EXPECT_EQ(sibling_of(percorsi.chiave_avvolta), cartella.path() / "chiave.nuova");
  EXPECT_EQ(sibling_of(percorsi.passphrase_tentativi), cartella.path() / "passphrase-tentativi.nuova");
  ASSERT_TRUE(write_file_atomically(percorsi.chiave_avvolta, as_bytes("prima")));
  EXPECT_EQ(test::read_text(percorsi.chiave_avvolta), "prima");
  EXPECT_FALSE(fs::exists(sibling_of(percorsi.chiave_avvolta)));

  // A non-empty folder in the target's place: the move cannot replace it.
  auto bersaglio = cartella.path() / "bersaglio.txt";
  fs::create_directories(bersaglio / "dentro");
  auto scritto = write_file_atomically(bersaglio, as_bytes("dopo"));
  ASSERT_FALSE(scritto);
  EXPECT_TRUE(scritto.error().starts_with(bersaglio.string() + ": ")) << scritto.error();
  // The new content was already written whole when the move failed, and it stays in the sibling;
  // the target is untouched.
  EXPECT_EQ(test::read_text(cartella.path() / "bersaglio.nuova"), "dopo");
  EXPECT_TRUE(fs::is_directory(bersaglio / "dentro"));

  auto senza_cartella = write_file_atomically(cartella.path() / "manca" / "x.txt", as_bytes("x"));
  ASSERT_FALSE(senza_cartella);
  // The parent folder is not created. The error names the sibling, not the target, because that is
  // the file whose writing failed.
  EXPECT_TRUE(senza_cartella.error().starts_with((cartella.path() / "manca" / "x.nuova").string() + ": "));
}

TEST_F(FileDiCustodia, EmptyFolderKeepsFoldersAndLeavesLinkTargets) {
  auto dentro = cartella.path() / "guasti";
  auto fuori = cartella.path() / "fuori";
  fs::create_directories(dentro / "sotto");
  fs::create_directories(fuori);
  test::write_file(dentro / "rapporto.txt", as_bytes("x"));
  test::write_file(dentro / "sotto" / "altro.txt", as_bytes("x"));
  test::write_file(fuori / "resta.txt", as_bytes("x"));
  fs::create_directory_symlink(fuori, dentro / "collegamento");

  ASSERT_TRUE(empty_folder(dentro));
  std::vector<fs::path> rimasti;
  for (const auto& voce : fs::recursive_directory_iterator(dentro)) rimasti.push_back(voce.path());
  // Just the real subfolder is left: the files are gone, and the link was removed as an entry
  // without being followed, so the file behind it survives.
  EXPECT_EQ(rimasti, std::vector<fs::path>{dentro / "sotto"});
  EXPECT_TRUE(fs::exists(fuori / "resta.txt"));

  // What is already missing counts as success, so a clean-up can be repeated after an
  // interruption.
  EXPECT_TRUE(empty_folder(cartella.path() / "non-c-e"));
  EXPECT_TRUE(remove_file_if_present(cartella.path() / "non-c-e"));
  // Unlike empty_folder, this also takes away the subfolders.
  ASSERT_TRUE(recreate_folder(dentro));
  EXPECT_TRUE(fs::is_empty(dentro));
}

// A sync or restore tool that keeps links may leave one under a sibling's name or where the
// reports folder belongs: the write and the emptying go through neither.
TEST_F(FileDiCustodia, APlantedLinkIsNeverWrittenOrEmptiedThrough) {
  auto fuori = cartella.path() / "fuori";
  fs::create_directories(fuori / "sotto");
  test::write_file(fuori / "chiave-altrui", as_bytes("di qualcun altro"));
  test::write_file(fuori / "sotto" / "resta.txt", as_bytes("x"));
  // The link sits exactly where the atomic write puts its temporary file. Writing through it would
  // overwrite the other file, and that file is checked below.
  fs::create_symlink(fuori / "chiave-altrui", sibling_of(percorsi.chiave_avvolta));
  ASSERT_TRUE(write_file_atomically(percorsi.chiave_avvolta, as_bytes("nostra")));
  EXPECT_EQ(test::read_text(percorsi.chiave_avvolta), "nostra");
  EXPECT_EQ(test::read_text(fuori / "chiave-altrui"), "di qualcun altro");

  fs::create_directory_symlink(fuori, percorsi.guasti);
  ASSERT_TRUE(empty_folder(percorsi.guasti));
  // symlink_status looks at the link itself. A plain exists would follow it, and could not tell a
  // removed link from one whose target is missing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(percorsi.guasti)));
  EXPECT_EQ(test::read_text(fuori / "chiave-altrui"), "di qualcun altro");
  EXPECT_EQ(test::read_text(fuori / "sotto" / "resta.txt"), "x");
}

TEST_F(FileDiCustodia, PassphraseIsSetOnlyByAWholeVersion4Envelope) {
  EXPECT_FALSE(store_key_has_passphrase(percorsi));
  test::write_file(percorsi.chiave_avvolta, as_bytes("un blob di DPAPI"));
  EXPECT_FALSE(store_key_has_passphrase(percorsi));
  auto v4 = seal_involucro_v4(as_bytes("un blob di DPAPI"), as_bytes("passphrase"), std::array<std::uint8_t, 16>{});
  ASSERT_TRUE(v4);
  test::write_file(percorsi.chiave_avvolta, *v4);
  EXPECT_TRUE(store_key_has_passphrase(percorsi));
  // One byte less no longer matches the length declared in the head, so the envelope does not
  // parse and no passphrase is reported. The check needs the envelope's form, not the passphrase.
  v4->pop_back();
  test::write_file(percorsi.chiave_avvolta, *v4);
  EXPECT_FALSE(store_key_has_passphrase(percorsi));
}

}  // namespace
}  // namespace qv::desktop
