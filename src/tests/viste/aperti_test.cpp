// The opened-files registry on real files in a scratch folder.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "strumenti.hpp"
#include "viste/aperti.hpp"

namespace qv::desktop {
namespace {

namespace fs = std::filesystem;

// The sixteen hex digits between prefix and suffix make this a temporary name; the registry treats
// files so named apart from finished copies.
constexpr std::string_view kParziale = ".morvane-0123456789abcdef.parte";

// Each test gets a fresh scratch folder. The constructor only names the registry's folder and its
// list, so a test can first put on disk what an earlier run would have left, then call start().
// The key is 0x11 repeated 32 times, which the Python script below repeats.
class RegistroApertiTest : public ::testing::Test {
 protected:
  RegistroApertiTest() : cartella(dati.path() / "aperti"), file(dati.path() / "aperti.json") {
    for (auto& b : chiave.mut()) b = 0x11;
  }

  // Goes through a program start in its order: the key, the folder, then the saved list, judged at
  // the time given. Called again in the same test, it plays the next run over what the previous
  // one saved.
  std::shared_ptr<RegistroAperti> start(std::int64_t adesso = 1000) {
    auto r = RegistroAperti::create(cartella, file);
    r->set_store_key(chiave);
    EXPECT_TRUE(r->prepare_aperti_folder());
    r->restore_aperti(adesso);
    return r;
  }

  fs::path copia(std::string_view nome, std::string_view contenuto = "x") {
    // The stream is a temporary, closed at the end of this statement, so the content is on disk
    // before the path is handed back.
    std::ofstream(cartella / nome) << contenuto;
    return cartella / nome;
  }

  std::string saved() { return test::read_text(file); }

  // Declared first because the two paths below are built from it; it is also destroyed last.
  test::Cartella dati;
  fs::path cartella;
  fs::path file;
  SecretKey32 chiave;
};

TEST_F(RegistroApertiTest, FirstStartAndAnUnreadableFileEmptyTheFolder) {
  // A list cut short, one with text after its end and one that is an array rather than an object
  // are all treated like a missing list: no entries, and the old copy goes.
  for (const std::string testo : {"", "{", "{\"aperti\":[]} avanzo", "[1,2]"}) {
    fs::create_directories(cartella);
    copia("vecchio.pdf");
    if (!testo.empty()) std::ofstream(file) << testo;
    auto r = start();
    EXPECT_TRUE(r->entries().empty()) << testo;
    EXPECT_FALSE(fs::exists(cartella / "vecchio.pdf")) << testo;
    // The indexer's keep-out marker that restricting the folder made stays.
    EXPECT_TRUE(fs::exists(cartella / ".trackerignore")) << testo;
  }
}

TEST_F(RegistroApertiTest, ASavedEntryIsOneCompactObjectWithItsKeysInOrder) {
  auto r = start();
  ASSERT_TRUE(r->register_aperto(copia("a.pdf"), "realm:PUBLIC/aci:x", false, 7, std::nullopt, false));
  // The list holds the keyed form of the conversation, so the expected text is computed with the
  // same key rather than written out.
  const auto chiave_conv = aperti_conversation_key(chiave, "realm:PUBLIC/aci:x");
  EXPECT_EQ(saved(), R"({"aperti":[{"file":"a.pdf","conversazione":")" + chiave_conv +
                         R"(","gruppo":false,"messaggio":7,"scade_ms":null,"da_togliere":false,"protetta":false}]})");
  // Saving leaves no sibling of this name beside the list.
  EXPECT_FALSE(fs::exists(cartella.parent_path() / "aperti.nuova"));
}

TEST_F(RegistroApertiTest, ConversationsAreKeyedUnderTheStoreKeyAsAnIndependentScriptComputesIt) {
  auto r = start();
  ASSERT_TRUE(r->register_aperto(copia("g.jpg"), "group:ab12", true, 3, 50, true));
  // Two steps: HMAC-SHA256 of a fixed label under the store key gives a key of its own for this
  // use, and the HMAC of "aperti:" and the identifier under that key, in hex, is what an entry
  // stores. Changing either label would stop saved entries from matching their conversations.
  const std::string script =
      "import hmac,hashlib; k=hmac.new(bytes([0x11]*32), b'morvane/v1/aperti', hashlib.sha256).digest(); "
      "print(hmac.new(k, b'aperti:group:ab12', hashlib.sha256).hexdigest(), end='')";
  FILE* uscita = popen((std::string(QV_PYTHON) + " -c \"" + script + "\"").c_str(), "r");
  ASSERT_NE(uscita, nullptr);
  // A SHA-256 digest is 64 hex digits; the 65th byte stays zero and ends the string.
  char letto[65] = {};
  ASSERT_EQ(std::fread(letto, 1, 64, uscita), 64u);
  EXPECT_EQ(pclose(uscita), 0);
  EXPECT_EQ(r->entries().at(0).conversazione, std::string(letto));
  EXPECT_EQ(r->entries().at(0).conversazione, aperti_conversation_key(chiave, "group:ab12"));
  // The plain identifier never reaches the disk.
  EXPECT_EQ(saved().find("ab12"), std::string::npos);
}

TEST_F(RegistroApertiTest, RegistrationRulesAndReplacement) {
  // A registry that was given a folder but has not prepared it refuses just as one without a
  // folder does, so prepare_aperti_folder must come before any registration.
  auto senza = RegistroAperti::create(cartella, file);
  EXPECT_EQ(senza->register_aperto(cartella / "a", "p", false, 1, {}, false).error(), "nessuna cartella dei file aperti");
  EXPECT_EQ(RegistroAperti::create(std::nullopt, file)->prepare_aperti_folder().error(), "nessuna cartella dei file aperti");
  auto r = start();
  EXPECT_EQ(r->register_aperto(dati.path() / "fuori.pdf", "p", false, 1, {}, false).error(),
            "il file aperto non e' nella sua cartella");
  // Only direct children of the folder are accepted: a file in a subfolder is refused with the
  // same error as one outside.
  fs::create_directories(cartella / "sotto");
  EXPECT_EQ(r->register_aperto(cartella / "sotto" / "a.pdf", "p", false, 1, {}, false).error(),
            "il file aperto non e' nella sua cartella");
  ASSERT_TRUE(r->register_aperto(copia("a.pdf"), "p", false, 1, {}, false));
  // The same file name replaces the earlier entry, whatever its conversation, so one copy never
  // has two entries: message 2 of "q" takes the place of message 1 of "p".
  ASSERT_TRUE(r->register_aperto(copia("a.pdf"), "q", false, 2, {}, false));
  ASSERT_EQ(r->entries().size(), 1u);
  EXPECT_EQ(r->entries()[0].messaggio, 2);
}

TEST_F(RegistroApertiTest, MarkingOperationsDeleteTheirCopies) {
  // Four copies, each to be removed by a different rule: uno by its expiry at 500, due by its
  // group message id, tre by its protection, quattro by its conversation. The steps below check
  // that each rule spares the others' copies.
  auto r = start();
  ASSERT_TRUE(r->register_aperto(copia("uno.pdf"), "p", false, 1, 500, false));
  ASSERT_TRUE(r->register_aperto(copia("due.pdf"), "group:g", true, 1, {}, false));
  ASSERT_TRUE(r->register_aperto(copia("tre.pdf"), "p", false, 3, {}, true));
  ASSERT_TRUE(r->register_aperto(copia("quattro.pdf"), "q", false, 4, {}, false));

  // Two empty lists of messages change nothing, on disk or in memory.
  const auto prima = saved();
  r->forget_aperti_of_messages({}, {});
  EXPECT_EQ(saved(), prima);
  EXPECT_EQ(r->entries().size(), 4u);

  // The expiry is inclusive: a copy due at 500 is still there at 499 and gone at 500.
  r->aperti_mark_expired(499);
  EXPECT_TRUE(fs::exists(cartella / "uno.pdf"));
  r->aperti_mark_expired(500);
  EXPECT_FALSE(fs::exists(cartella / "uno.pdf"));

  // Group ids and one-to-one ids are apart.
  r->forget_aperti_of_messages({}, {3});
  // The second list holds ids of group messages. Message 3 here is a one-to-one message, so asking
  // for 3 leaves it, while asking for 1 removes the group's copy.
  EXPECT_TRUE(fs::exists(cartella / "tre.pdf"));
  r->forget_aperti_of_messages({}, {1});
  EXPECT_FALSE(fs::exists(cartella / "due.pdf"));

  // Message 3 belongs to "p", so the same id asked for in "q" matches nothing.
  r->forget_aperti_of_chat_messages("q", {3});
  EXPECT_TRUE(fs::exists(cartella / "tre.pdf"));
  r->forget_protected_aperti();
  EXPECT_FALSE(fs::exists(cartella / "tre.pdf"));
  r->forget_aperti_of("q");
  EXPECT_FALSE(fs::exists(cartella / "quattro.pdf"));
  EXPECT_TRUE(r->entries().empty());
  // With the last entry gone the list is saved empty rather than deleted.
  EXPECT_EQ(saved(), R"({"aperti":[]})");
}

TEST_F(RegistroApertiTest, ACopyThatWillNotGoStaysMarkedUntilItDoes) {
  auto r = start();
  // A folder with something inside stands for a file that another program keeps open.
  fs::create_directories(cartella / "tenuto.pdf");
  std::ofstream(cartella / "tenuto.pdf" / "dentro") << "x";
  // The registration takes the path by its place and name; that it is a folder does not matter
  // here. A removal that is not recursive fails on it while "dentro" is inside.
  ASSERT_TRUE(r->register_aperto(cartella / "tenuto.pdf", "p", false, 1, {}, false));
  r->forget_all_aperti();
  ASSERT_EQ(r->entries().size(), 1u);
  // The mark is saved as well as kept in memory, so the deletion still owed is not forgotten if
  // the program ends here.
  EXPECT_TRUE(r->entries()[0].da_togliere);
  EXPECT_NE(saved().find(R"("da_togliere":true)"), std::string::npos);

  // The entry has no expiry, yet the sweep tries it because of its mark; the folder is still full,
  // so the entry stays.
  r->aperti_mark_expired(0);
  ASSERT_EQ(r->entries().size(), 1u);

  // A later sweep tries again, and the entry goes with its file.
  fs::remove(cartella / "tenuto.pdf" / "dentro");
  r->aperti_mark_expired(0);
  EXPECT_TRUE(r->entries().empty());
  EXPECT_FALSE(fs::exists(cartella / "tenuto.pdf"));
}

TEST_F(RegistroApertiTest, APruneSparesFilesBeingWrittenAndTheirCompanions) {
  auto r = start();
  // Opening the guard before the file exists puts the name in the saved list first. A program
  // stopped at any later moment therefore leaves a name that the next start can find and delete.
  auto guardia = r->begin_apertura(cartella / kParziale);
  ASSERT_TRUE(guardia);
  copia(kParziale);
  guardia->set_creato();
  // A companion shares the temporary file's name up to the last dot and differs in what follows.
  // It has no entry of its own and is spared, and later deleted, along with the file it
  // accompanies.
  copia(".morvane-0123456789abcdef.parziale-1");
  copia("estraneo.txt");
  EXPECT_NE(saved().find(R"("in_corso":[")"), std::string::npos);
  r->forget_all_aperti();  // with no entries: ends by pruning
  EXPECT_FALSE(fs::exists(cartella / "estraneo.txt"));
  EXPECT_TRUE(fs::exists(cartella / kParziale));
  EXPECT_TRUE(fs::exists(cartella / ".morvane-0123456789abcdef.parziale-1"));

  // An unfinished write is deleted with its companions when its guard goes.
  { auto via = std::move(*guardia); }
  EXPECT_FALSE(fs::exists(cartella / kParziale));
  EXPECT_FALSE(fs::exists(cartella / ".morvane-0123456789abcdef.parziale-1"));
  EXPECT_TRUE(r->in_corso().empty());
  // Once no write is under way the "in_corso" key is left out of the saved list altogether.
  EXPECT_EQ(saved(), R"({"aperti":[]})");
}

TEST_F(RegistroApertiTest, ACompletedWriteKeepsItsFileUntilRegistered) {
  auto r = start();
  auto guardia = r->begin_apertura(cartella / kParziale);
  ASSERT_TRUE(guardia);
  copia(kParziale);
  guardia->set_creato();
  fs::rename(cartella / kParziale, cartella / "finale.pdf");
  // Between the rename and the registration the finished file has neither an entry nor a place
  // among the writes under way. Reporting the completion is what keeps the prune below from taking
  // it as a stranger.
  r->apertura_completed(*guardia, cartella / "finale.pdf");
  EXPECT_TRUE(r->in_corso().empty());
  r->forget_all_aperti();
  EXPECT_TRUE(fs::exists(cartella / "finale.pdf"));
  ASSERT_TRUE(r->register_aperto(cartella / "finale.pdf", "p", false, 1, {}, false));
  { auto via = std::move(*guardia); }
  // Once the write is reported completed, the guard's end deletes nothing, though it had been told
  // the file was created.
  EXPECT_TRUE(fs::exists(cartella / "finale.pdf"));
}

TEST_F(RegistroApertiTest, RestoreDealsWithWhatAnEarlierRunLeft) {
  fs::create_directories(cartella);
  // Not a temporary name: dropped from the list, its file left alone.
  copia("mio.txt");
  const auto fuori = dati.path() / "fuori.txt";
  std::ofstream(fuori) << "x";
  const auto parziale_fuori = dati.path() / ".morvane-00000000000000bb.parte";
  // Both names have the temporary form but lie outside the folder. The list below gives one as an
  // absolute path and the other through "../", so the form of the name alone would let them
  // through.
  for (const auto& p : {parziale_fuori, dati.path() / kParziale}) std::ofstream(p) << "di chi usa il computer";
  // A temporary file that cannot be deleted: kept, to be tried again.
  fs::create_directories(cartella / ".morvane-00000000000000aa.parte" / "dentro");
  copia("scaduto.pdf");
  copia("protetto.pdf");
  copia("tiene.pdf");
  // With the start at 1000, the entry due at 1000 is expired and the one due at 1001 stays. The
  // second entry is in array form and its last value marks it protected, so it goes at the start.
  // The third names a file that does not exist and is dropped; its unknown field does not stop the
  // rest of the list from being read.
  std::ofstream(file) << R"({"aperti":[)"
                      << R"({"file":"scaduto.pdf","conversazione":"c","gruppo":false,"messaggio":1,"scade_ms":1000},)"
                      << R"(["protetto.pdf","c",false,2,null,false,true],)"
                      << R"({"file":"manca.pdf","conversazione":"c","gruppo":false,"messaggio":3,"ignota":[1]},)"
                      << R"({"file":"tiene.pdf","conversazione":"c","gruppo":true,"messaggio":4,"scade_ms":1001}],)"
                      << R"("in_corso":[")" << fuori.string() << R"(",")" << parziale_fuori.string()
                      << R"(","../)" << kParziale << R"(",".morvane-00000000000000aa.parte"]})";
  auto r = start(1000);
  ASSERT_EQ(r->entries().size(), 1u);
  EXPECT_EQ(r->entries()[0].file, "tiene.pdf");
  EXPECT_TRUE(fs::exists(fuori));
  // A file being written is named inside the folder: a path, even to a file named as one, is not.
  EXPECT_EQ(test::read_text(parziale_fuori), "di chi usa il computer");
  EXPECT_EQ(test::read_text(dati.path() / kParziale), "di chi usa il computer");
  EXPECT_FALSE(fs::exists(cartella / "scaduto.pdf"));
  EXPECT_FALSE(fs::exists(cartella / "protetto.pdf"));
  // The folder with that temporary name is not empty and cannot be removed, so it stays among the
  // writes under way, in memory and in the saved list.
  EXPECT_EQ(r->in_corso(), std::vector<fs::path>{cartella / ".morvane-00000000000000aa.parte"});
  EXPECT_NE(saved().find(".morvane-00000000000000aa.parte"), std::string::npos);
  EXPECT_EQ(saved().find("fuori.txt"), std::string::npos);
}

// An entry of the saved list names one file inside the folder: one whose name leads out of it,
// expired or protected, is dropped and counted, and nothing outside the folder is deleted. A link
// planted in place of the list itself is not read through.
TEST_F(RegistroApertiTest, AnEntryNamingAnythingButOneFileInTheFolderIsDropped) {
  fs::create_directories(cartella / "sotto");
  const auto fuori = dati.path() / "fuori.txt";
  std::ofstream(fuori) << "di chi usa il computer";
  std::ofstream(cartella / "sotto" / "x") << "x";
  copia("tiene.pdf");
  std::string voci;
  // A relative way out, an absolute path, a file in a subfolder, the parent and the folder itself.
  // Each entry is both expired and protected, so if its name were accepted the restore would try
  // to delete what it points to.
  for (const std::string& nome : std::vector<std::string>{"../fuori.txt", fuori.string(), "sotto/x", "..", "."}) {
    voci += R"({"file":")" + nome + R"(","conversazione":"c","gruppo":false,"messaggio":1,"scade_ms":1,"protetta":true},)";
  }
  std::ofstream(file) << R"({"aperti":[)" << voci
                      << R"({"file":"tiene.pdf","conversazione":"c","gruppo":false,"messaggio":2}]})";
  auto r = RegistroAperti::create(cartella, file);
  r->set_store_key(chiave);
  ASSERT_TRUE(r->prepare_aperti_folder());
  // The value returned counts the entries dropped for their names: the five above, without the
  // good one.
  EXPECT_EQ(r->restore_aperti(1000), 5u);
  ASSERT_EQ(r->entries().size(), 1u);
  EXPECT_EQ(r->entries()[0].file, "tiene.pdf");
  EXPECT_EQ(test::read_text(fuori), "di chi usa il computer");
  EXPECT_EQ(saved().find("fuori.txt"), std::string::npos);
  r->forget_all_aperti();
  EXPECT_EQ(test::read_text(fuori), "di chi usa il computer");

  const auto lista = dati.path() / "lista.json";
  // The linked list is valid and names an existing copy. If it were read, tiene.pdf would keep its
  // entry; its absence afterwards shows that the link was not followed and the folder was emptied
  // as for an unreadable list.
  std::ofstream(lista) << R"({"aperti":[{"file":"tiene.pdf","conversazione":"c","gruppo":false,"messaggio":2}]})";
  copia("tiene.pdf");
  fs::remove(file);
  fs::create_symlink(lista, file);
  r = start();
  EXPECT_TRUE(r->entries().empty());
  EXPECT_FALSE(fs::exists(cartella / "tiene.pdf"));
}

TEST_F(RegistroApertiTest, AFileBeingWrittenWhenTheProgramIsKilledGoesAtTheNextStart) {
  // Makes the folder and an empty list before the child process begins.
  start();
  const auto parziale = cartella / kParziale;
  // The child writes without end and never leaves the loop, so only the signal stops it. SIGKILL
  // cannot be caught, so the guard's destructor never runs and the partial file and its saved name
  // both remain.
  const pid_t figlio = fork();
  ASSERT_GE(figlio, 0);
  if (figlio == 0) {
    auto r = RegistroAperti::create(cartella, file);
    r->set_store_key(chiave);
    (void)r->prepare_aperti_folder();
    auto guardia = r->begin_apertura(parziale);
    std::ofstream out(parziale);
    guardia->set_creato();
    for (;;) out << "una riga dopo l'altra\n" << std::flush;
  }
  while (!fs::exists(parziale) || fs::file_size(parziale) < 4096) usleep(1000);
  // The parent has seen at least 4096 bytes, so the child is past begin_apertura and in the middle
  // of writing when the signal arrives.
  ASSERT_EQ(kill(figlio, SIGKILL), 0);
  int stato = 0;
  // Waiting for the child to end ensures that nobody is still writing when the next start cleans
  // up.
  ASSERT_EQ(waitpid(figlio, &stato, 0), figlio);
  EXPECT_TRUE(WIFSIGNALED(stato));
  EXPECT_TRUE(fs::exists(parziale));
  EXPECT_NE(saved().find(kParziale), std::string::npos);

  auto r = start();
  EXPECT_FALSE(fs::exists(parziale));
  EXPECT_TRUE(r->in_corso().empty());
  EXPECT_EQ(saved(), R"({"aperti":[]})");
}

TEST_F(RegistroApertiTest, WipeRemovesTheFileItsSiblingAndEveryCopy) {
  auto r = start();
  ASSERT_TRUE(r->register_aperto(copia("a.pdf"), "p", false, 1, {}, false));
  std::ofstream(cartella.parent_path() / "aperti.nuova") << "x";
  fs::create_directories(cartella / "sotto");
  wipe_aperti_folder(cartella, file);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(cartella.parent_path() / "aperti.nuova"));
  EXPECT_FALSE(fs::exists(cartella / "a.pdf"));
  // The wipe deletes files directly in the folder; a subfolder is left.
  EXPECT_TRUE(fs::exists(cartella / "sotto"));
}

// A sync or restore tool that keeps links may leave one where the folder belongs: the start puts
// a real folder in its place and the wipe removes the link, and what it points to stays as it was.
TEST_F(RegistroApertiTest, AFolderThatIsALinkLeavesItsTargetUntouched) {
  const auto fuori = dati.path() / "fuori";
  fs::create_directories(fuori);
  std::ofstream(fuori / "vecchio.pdf") << "di qualcun altro";
  fs::permissions(fuori, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  // Taken before the first start, while the group can still read, so a start that restricted the
  // link's target instead of a real folder would show as a change.
  const auto permessi = fs::status(fuori).permissions();
  fs::create_directory_symlink(fuori, cartella);
  auto r = start();
  // symlink_status does not follow links, so this holds only for a real folder. The check after
  // the wipe uses it for the same reason: a plain exists would find the target and say nothing of
  // the link.
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(cartella)));
  r.reset();
  // Puts the link back, since the first start replaced it with a folder.
  fs::remove_all(cartella);
  fs::create_directory_symlink(fuori, cartella);
  wipe_aperti_folder(cartella, file);
  EXPECT_FALSE(fs::exists(fs::symlink_status(cartella)));
  EXPECT_EQ(test::read_text(fuori / "vecchio.pdf"), "di qualcun altro");
  EXPECT_FALSE(fs::exists(fuori / ".trackerignore"));
  EXPECT_EQ(fs::status(fuori).permissions(), permessi);
}

TEST(ApertiEntries, ObjectAndArrayFormsDefaultsAndFailures) {
  // In the object form the expiry and both flags may be missing and read as none and false. The
  // array form goes by position: file, conversation, group, message, expiry, to be removed,
  // protected.
  auto letti = read_aperti_entries(R"([{"file":"a","conversazione":"c","gruppo":true,"messaggio":-5},["b","d",false,2,9,true,true]])");
  ASSERT_TRUE(letti) << letti.error().text();
  EXPECT_EQ(letti->at(0), (FileAperto{"a", "c", true, -5, std::nullopt, false, false}));
  EXPECT_EQ(letti->at(1), (FileAperto{"b", "d", false, 2, 9, true, true}));
  EXPECT_NE(read_aperti_entries(R"([{"file":"a","conversazione":"c","gruppo":true}])").error().text().find("missing field `messaggio`"),
            std::string::npos);
  EXPECT_NE(read_aperti_entries(R"([{"file":"a","file":"b","conversazione":"c","gruppo":true,"messaggio":1}])")
                .error()
                .text()
                .find("duplicate field `file`"),
            std::string::npos);
  // A number does not stand for a boolean.
  EXPECT_FALSE(read_aperti_entries(R"([{"file":"a","conversazione":"c","gruppo":1,"messaggio":1}])"));
}

TEST(PartialFileName, ExactlyThePrefixSixteenHexDigitsAndTheSuffix) {
  // Hex digits of either case are accepted; one digit fewer, a letter past f, a missing leading
  // dot and a changed suffix are each refused.
  EXPECT_TRUE(is_temp_part_name(".morvane-0123456789ABCdef.parte"));
  EXPECT_FALSE(is_temp_part_name(".morvane-0123456789abcde.parte"));
  EXPECT_FALSE(is_temp_part_name(".morvane-0123456789abcdeg.parte"));
  EXPECT_FALSE(is_temp_part_name("morvane-0123456789abcdef.parte"));
  EXPECT_FALSE(is_temp_part_name(".morvane-0123456789abcdef.parti"));
}

}  // namespace
}  // namespace qv::desktop
