/*
 * Exercises the on-disk queue of fault reports in a temporary folder made fresh for each test:
 * which files switch reporting on, how reports are queued, merged, listed and removed, and what
 * the start-up clearing deletes. The tests work through the folder itself, planting files, links
 * and directories beside those that enqueue_report writes and then checking what is left. Consent
 * is the shared precondition: the fixture makes the folders first and writes the choice second,
 * and tests that need another state overwrite it. A queued report is found by its fingerprint plus
 * .json, which lets a test age or replace one directly.
 */
#include "qv/client/guasti/coda.hpp"

#include <gtest/gtest.h>


#include <fmt/format.h>

#include "qv/client/guasti/filtro.hpp"
#include "guasti/rapporti_di_prova.hpp"
#include "qv/test/temporary_folder.hpp"

namespace qv::client::guasti {
namespace {

namespace fs = std::filesystem;
using protocol::Rapporto;
using prova::report_at;
using prova::report_of_size;

using prova::read;
using prova::write;

struct CodaDeiGuasti : ::testing::Test {
  // Must stay declared before cartella, whose initialiser reads tmp.path.
  test::TemporaryFolder tmp;
  fs::path cartella = tmp.path / "guasti";

  void SetUp() override {
    ASSERT_TRUE(create_report_folders(cartella));
    write(cartella / kScelta, kConsentito);
  }
  fs::path coda() const { return cartella / kCoda; }
  fs::path segnalazioni() const { return cartella / kSegnalazioni; }
  // Sets the modification time back by quanto, so a test can fix the order of age without waiting.
  void age(const fs::path& p, std::chrono::seconds quanto) {
    fs::last_write_time(p, fs::file_time_type::clock::now() - quanto);
  }
};

// The choice counts only on an exact match: a trailing newline or a capital letter reads as no
// choice made, so the notice is pending again and reports are not allowed. The kSpento entry
// overrides even a given consent, whether it is a file or a directory.
TEST_F(CodaDeiGuasti, ThePredicatesReadTheTwoFilesExactly) {
  struct Caso {
    std::optional<std::string> scelta;
    bool spento_file;
    bool spento_cartella;
    bool acceso, avviso, consentiti;
  };
  const Caso casi[] = {
      {std::nullopt, false, false, true, true, false},
      {"consentito", false, false, true, false, true},
      {"rifiutato", false, false, true, false, false},
      {"consentito\n", false, false, true, true, false},
      {"Consentito", false, false, true, true, false},
      {"consentito", true, false, false, false, false},
      {"consentito", false, true, false, false, false},
  };
  for (const auto& c : casi) {
    // Each row starts with neither entry present, as SetUp and the row before may have left one.
    fs::remove_all(cartella / kSpento);
    fs::remove(cartella / kScelta);
    if (c.scelta) write(cartella / kScelta, *c.scelta);
    if (c.spento_file) write(cartella / kSpento, "");
    if (c.spento_cartella) fs::create_directory(cartella / kSpento);
    EXPECT_EQ(reporting_switched_on(cartella), c.acceso) << c.scelta.value_or("-");
    EXPECT_EQ(notice_pending(cartella), c.avviso) << c.scelta.value_or("-");
    EXPECT_EQ(reports_allowed(cartella), c.consentiti) << c.scelta.value_or("-");
  }
}

TEST_F(CodaDeiGuasti, RepeatsMergeUnderOneFileAndTheCountSaturates) {
  const auto r = report_at(1);
  ASSERT_EQ(enqueue_report(cartella, r), true);
  auto dopo = r;
  // A later hour leaves the fingerprint as it was: the recomputed value still leads to the file
  // named by r.firma. The merged report keeps 7200 as its hour, not the later 10800.
  dopo.ora = 3 * 3600;
  dopo.firma = report_fingerprint(dopo);
  ASSERT_EQ(enqueue_report(cartella, dopo), true);
  auto letti = list_queued_reports(cartella);
  ASSERT_EQ(letti.size(), 1u);
  EXPECT_EQ(letti[0].volte, 2u);
  EXPECT_EQ(letti[0].ora, 7200u);
  EXPECT_TRUE(fs::exists(coda() / (r.firma + ".json")));

  auto quasi = r;
  // Written straight into the file at one below the 32-bit maximum, since enqueuing could not get
  // there in reasonable time. After the two enqueues below the count must stand at 4,294,967,295
  // and not have wrapped round to 0.
  quasi.volte = 4'294'967'294u;
  write(coda() / (r.firma + ".json"), protocol::serialize_rapporto(quasi));
  auto zero = r;
  zero.volte = 0;
  ASSERT_EQ(enqueue_report(cartella, zero), true);
  ASSERT_EQ(enqueue_report(cartella, r), true);
  EXPECT_EQ(list_queued_reports(cartella).at(0).volte, 4'294'967'295u);
}

TEST_F(CodaDeiGuasti, AnEleventhFaultDropsTheOldestByModificationTime) {
  std::vector<Rapporto> rapporti;
  for (int i = 0; i < 11; ++i) rapporti.push_back(report_at(100 + i));
  // Ageing each file right after its enqueue gives index 0 an age of 100 seconds, index 9 one of
  // 91, and index 2 one of 900. The eleventh report is not aged, so it is the newest, and index 2
  // is the one that must make room.
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(enqueue_report(cartella, rapporti[static_cast<std::size_t>(i)]), true);
    // The third is the oldest, whatever the order of writing.
    age(coda() / (rapporti[static_cast<std::size_t>(i)].firma + ".json"), std::chrono::seconds(i == 2 ? 900 : 100 - i));
  }
  ASSERT_EQ(enqueue_report(cartella, rapporti[10]), true);
  EXPECT_EQ(prova::json_files_in(coda()), 10u);
  EXPECT_FALSE(fs::exists(coda() / (rapporti[2].firma + ".json")));
  EXPECT_TRUE(fs::exists(coda() / (rapporti[10].firma + ".json")));
}

// The bound is inclusive and measured on the serialised text. The two assertions on size come
// first because the rest proves nothing unless the helper hits the exact byte count.
TEST_F(CodaDeiGuasti, TheLargestReportIsWrittenAndOneByteMoreIsNot) {
  const auto massimo = report_of_size(kRapportoMassimo);
  ASSERT_EQ(protocol::serialize_rapporto(massimo).size(), kRapportoMassimo);
  const auto oltre = report_of_size(kRapportoMassimo + 1);
  ASSERT_EQ(protocol::serialize_rapporto(oltre).size(), kRapportoMassimo + 1);
  EXPECT_EQ(enqueue_report(cartella, oltre), false);
  EXPECT_EQ(enqueue_report(cartella, massimo), true);
  EXPECT_EQ(list_queued_reports(cartella).size(), 1u);
}

TEST_F(CodaDeiGuasti, NothingIsQueuedWithoutConsentOrWhenUnclean) {
  auto sporco = report_at(1);
  sporco.sistema = "mario-pc";
  // Refused although consent is given: the unclean field alone is enough. The next refusal is the
  // reverse, a clean report under a refused choice.
  EXPECT_EQ(enqueue_report(cartella, sporco), false);
  write(cartella / kScelta, kRifiutato);
  EXPECT_EQ(enqueue_report(cartella, report_at(1)), false);
  EXPECT_EQ(prova::json_files_in(coda()), 0u);
}

TEST_F(CodaDeiGuasti, BadQueueFilesAreDeletedWhenListedAndTheGoodOneStays) {
  const auto buono = report_at(1);
  ASSERT_EQ(enqueue_report(cartella, buono), true);
  const auto json = protocol::serialize_rapporto(report_at(2));
  const auto firma2 = report_at(2).firma;
  auto sporco = report_at(3);
  sporco.sistema = "mario-pc";
  // The fingerprint is recomputed so that it agrees with the altered report, which leaves the
  // unclean field as the ground for deletion.
  sporco.firma = report_fingerprint(sporco);
  // In order: a text cut in half, a valid object with one unknown key added before its closing
  // brace, a report one byte over the bound, an unclean report, bytes that are not UTF-8, and a
  // good report under a name that is not its fingerprint.
  const std::pair<std::string, std::string> cattivi[] = {
      {firma2 + ".json", json.substr(0, json.size() / 2)},
      {firma2 + ".json", json.substr(0, json.size() - 1) + R"(,"altro":1})"},
      {report_of_size(kRapportoMassimo + 1).firma + ".json", protocol::serialize_rapporto(report_of_size(kRapportoMassimo + 1))},
      {sporco.firma + ".json", protocol::serialize_rapporto(sporco)},
      {firma2 + ".json", "{\"formato\":\"\xff\xfe\"}"},
      {"altro-nome.json", json},
  };
  for (const auto& [nome, testo] : cattivi) {
    write(coda() / nome, testo);
    // A directory with a .json name is planted again on each turn because listing removes it. It
    // holds a file, so a removal that copes only with empty directories would leave it behind.
    fs::create_directory(coda() / "x.json");
    write(coda() / "x.json" / "dentro", "");
    const auto letti = list_queued_reports(cartella);
    ASSERT_EQ(letti.size(), 1u) << nome;
    EXPECT_EQ(letti[0], buono);
    EXPECT_FALSE(fs::exists(coda() / nome)) << nome;
    EXPECT_FALSE(fs::exists(coda() / "x.json"));
  }
  // A link under a report's own name, to a clean report elsewhere, and one that leads nowhere:
  // the program wrote neither, and each goes without its target.
  const fs::path fuori = tmp.path / (firma2 + ".json");
  write(fuori, json);
  // The same bytes under the same name are readable as a plain file, so the refusal further down
  // is due to the link and not to the content.
  ASSERT_TRUE(read_report_file(*store::CartellaSenzaLink::open(tmp.path), firma2 + ".json"));
  fs::create_symlink(fuori, coda() / (firma2 + ".json"));
  fs::create_symlink(tmp.path / "nessuno", coda() / (report_at(4).firma + ".json"));
  // Read before listing, because listing deletes the link.
  EXPECT_FALSE(read_report_file(*store::CartellaSenzaLink::open(coda()), firma2 + ".json"));
  const auto letti = list_queued_reports(cartella);
  ASSERT_EQ(letti.size(), 1u);
  EXPECT_EQ(letti[0], buono);
  // Asked with is_symlink because exists follows links: for the one that leads nowhere it would be
  // false even if the link were still there.
  EXPECT_FALSE(fs::is_symlink(coda() / (firma2 + ".json")));
  EXPECT_FALSE(fs::is_symlink(coda() / (report_at(4).firma + ".json")));
  EXPECT_EQ(read(fuori), json);
}

TEST_F(CodaDeiGuasti, RemovalGoesOnlyByAWellFormedFingerprint) {
  const auto r = report_at(1);
  ASSERT_EQ(enqueue_report(cartella, r), true);
  // One character short, the right length but with a path in it, and 32 characters of which the
  // last is not a hexadecimal digit. None may remove the file.
  for (auto nome : {r.firma.substr(1), "../" + r.firma.substr(3), r.firma.substr(0, 31) + "g"}) {
    remove_queued_report(cartella, nome);
    EXPECT_EQ(list_queued_reports(cartella).size(), 1u) << nome;
  }
  std::string maiuscola = r.firma;
  // The cast to unsigned char is needed because std::toupper is undefined for negative values
  // other than EOF.
  for (auto& c : maiuscola) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  remove_queued_report(cartella, maiuscola);
  EXPECT_EQ(list_queued_reports(cartella).size(), 1u);
  remove_queued_report(cartella, r.firma);
  EXPECT_TRUE(list_queued_reports(cartella).empty());
}

// The program seals nothing into `segnalazioni`: whatever is there goes, links without their targets.
TEST_F(CodaDeiGuasti, WhateverLiesInTheEnvelopeFolderIsRemovedAndNoLinkIsFollowed) {
  const fs::path fuori = tmp.path / "segreto.txt";
  write(fuori, std::string(8192, 's'));
  write(segnalazioni() / "a.age", std::string(8192, 'x'));
  fs::create_symlink(fuori, segnalazioni() / "b.age");
  fs::create_directory(segnalazioni() / "c.age");
  write(segnalazioni() / "c.age" / "dentro", "");
  // Consent is still in force here, so the envelope folder is emptied whatever the choice says.
  // The directory c.age is not empty and has to go with its content.
  ASSERT_TRUE(create_report_folders(cartella));
  EXPECT_TRUE(fs::is_empty(segnalazioni()));
  EXPECT_EQ(read(fuori), std::string(8192, 's'));
  write(segnalazioni() / "d.age", std::string(16384, 'x'));
  remove_stray_envelopes(cartella);
  EXPECT_TRUE(fs::is_empty(segnalazioni()));
}

TEST_F(CodaDeiGuasti, AtomicWritesLeaveNoSiblingAndListingSkipsDotNames) {
  ASSERT_TRUE(write_in_report_folder(cartella, "x.json", "{}"));
  ASSERT_TRUE(write_in_report_folder(cartella, "senza", "1"));
  EXPECT_EQ(read(cartella / "x.json"), "{}");
  // Neither name counts as a queue file: one has nothing before the extension, the other has it in
  // capitals. Listing must skip them without deleting them, unlike altro-nome.json in the earlier
  // test.
  write(coda() / ".json", "");
  write(coda() / "a.JSON", "");
  std::size_t file = 0;
  // Counts regular files only, so the subfolders do not enter. A temporary sibling left by either
  // write would make the total 4.
  for (const auto& e : fs::directory_iterator(cartella)) file += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(file, 3u);  // x.json, senza and the choice
  EXPECT_TRUE(list_queued_reports(cartella).empty());
  EXPECT_TRUE(fs::exists(coda() / ".json") && fs::exists(coda() / "a.JSON"));
  // A missing folder is reported as false.
  EXPECT_FALSE(write_in_report_folder(tmp.path / "nessuna", "x", "1"));
}

// A run killed in the middle of an atomic write leaves its sibling behind; with consent given the
// queue is never emptied, so its start removes them, and only them.
TEST_F(CodaDeiGuasti, TheStartRemovesTheSiblingsOfAtomicWritesCutShort) {
  ASSERT_EQ(enqueue_report(cartella, report_at(1)), true);
  const std::string cifre(32, 'a');
  // The sibling's name is a dot, the target's name, a dot, 32 hexadecimal digits and .tmp. One
  // lies in the queue and one beside the choice, since both places receive atomic writes.
  const std::vector<fs::path> lasciati{coda() / ("." + report_at(2).firma + ".json." + cifre + ".tmp"),
                                       cartella / ("." + std::string(kScelta) + "." + cifre + ".tmp")};
  for (const auto& p : lasciati) write(p, "{\"mezzo\":");
  ASSERT_TRUE(create_report_folders(cartella));
  for (const auto& p : lasciati) EXPECT_FALSE(fs::exists(p)) << p;
  EXPECT_EQ(list_queued_reports(cartella).size(), 1u);
  // The choice itself survives, although the name of the removed sibling contains its name.
  EXPECT_TRUE(reports_allowed(cartella));
}

TEST_F(CodaDeiGuasti, FoldersAreMadeAndWithoutConsentTheQueueAndEnvelopesGo) {
  ASSERT_EQ(enqueue_report(cartella, report_at(1)), true);
  write(segnalazioni() / "a.age", std::string(8192, 'x'));
  ASSERT_TRUE(create_report_folders(cartella));
  EXPECT_EQ(list_queued_reports(cartella).size(), 1u);
  // With kSpento in place the same call that has just kept the queue now empties it, although the
  // consent file is still there.
  write(cartella / kSpento, "");
  ASSERT_TRUE(create_report_folders(cartella));
  EXPECT_TRUE(fs::is_empty(coda()));
  EXPECT_TRUE(fs::is_empty(segnalazioni()));
  // A regular file stands where the parent folder should be, so the folders cannot be made and the
  // call must say so.
  write(tmp.path / "file", "");
  EXPECT_FALSE(create_report_folders(tmp.path / "file" / "guasti"));
}

}  // namespace
}  // namespace qv::client::guasti
