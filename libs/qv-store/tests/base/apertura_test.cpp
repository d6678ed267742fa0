#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "magazzino_di_prova.hpp"
#include "qv/store/base/chiusura.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/recupero.hpp"
#include "qv/store/base/sealed_blob.hpp"

namespace qv::store {
namespace {

using test::must;
using test::query_i64;
using test::query_text;

class OpenTest : public test::StoreTest {};

// Our SQLite's defaults differ from those the store was written for; the open restores them.
TEST_F(OpenTest, ConnectionSettingsHoldAfterOpen) {
  auto store = open();
  auto& c = store.connection();
  EXPECT_EQ(query_text(c, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(query_i64(c, "PRAGMA busy_timeout"), 5000);
  EXPECT_EQ(query_i64(c, "PRAGMA secure_delete"), 1);
  EXPECT_EQ(query_i64(c, "PRAGMA synchronous"), 2);
  EXPECT_EQ(query_i64(c, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(query_i64(c, "PRAGMA recursive_triggers"), 0);
  EXPECT_EQ(query_i64(c, "PRAGMA auto_vacuum"), 0);
  EXPECT_EQ(query_i64(c, "PRAGMA temp_store"), 0);
}

// Under a reader that holds its read the log grows past its usual size; once the reader has let
// go and a copy has taken everything, the next commit starts the log over within its bound.
TEST_F(OpenTest, ALogGrownUnderAReaderShrinksOnceTheReaderLetsGo) {
  constexpr std::uintmax_t kLimite = 16 * 1024 * 1024;
  auto store = open();
  const auto wal = db_path().string() + "-wal";
  sqlite3* lettore = nullptr;
  ASSERT_EQ(sqlite3_open_v2(db_path().c_str(), &lettore, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(lettore, "BEGIN; SELECT count(*) FROM meta;", nullptr, nullptr, nullptr), SQLITE_OK);
  for (int i = 0; std::filesystem::file_size(wal) <= kLimite + kLimite / 4; ++i)
    must(meta_put(store, fmt::format("voce {}", i), Bytes(64 * 1024, static_cast<std::uint8_t>(i))));
  ASSERT_EQ(sqlite3_exec(lettore, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(lettore);
  // The store's own copier may be copying at the same moment, which SQLite tells as busy.
  for (auto copiato = store.connection().fold_journal_passively(); !copiato;
       copiato = store.connection().fold_journal_passively()) {
    ASSERT_EQ(copiato.error().sqlite_code & 0xff, SQLITE_BUSY) << copiato.error().text();
  }
  must(meta_put(store, "dopo", Bytes(3, 1)));
  EXPECT_LE(std::filesystem::file_size(wal), kLimite);
}

TEST_F(OpenTest, SynchronousLevelIsRestoredAfterARaise) {
  auto store = open();
  must(pragma_synchronous_set(store.connection(), 1));
  auto saved = must(pragma_synchronous_get(store.connection()));
  must(pragma_synchronous_set(store.connection(), 2));
  EXPECT_EQ(must(pragma_synchronous_get(store.connection())), 2);
  must(pragma_synchronous_set(store.connection(), saved));
  EXPECT_EQ(must(pragma_synchronous_get(store.connection())), 1);
}

TEST_F(OpenTest, NewFileIsFullyMigratedAndCleanedUp) {
  auto store = open();
  auto& c = store.connection();
  EXPECT_EQ(query_i64(c, "PRAGMA user_version"), kSchemaVersion);
  EXPECT_EQ(query_i64(c, "SELECT COUNT(*) FROM store_maintenance"), 0);
  EXPECT_EQ(query_i64(c, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'registro_chiamate'"), 1);
}

TEST_F(OpenTest, AWrongRootKeyIsRefusedBeforeAnyChange) {
  {
    auto store = open(1);
    must(meta_put(store, "liste", to_bytes("x")));
  }
  auto before = test::read_file(db_path());
  auto r = store_open(db_path().string(), test::root_key(2));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, StoreError::Kind::CannotOpen);
  EXPECT_EQ(test::read_file(db_path()), before);
  auto store = open(1);
  EXPECT_EQ(test::bytes_of(*must(meta_get(store, "liste"))), to_bytes("x"));
}

// A store written before the check value existed is checked against what it holds.
TEST_F(OpenTest, StoresWithoutACheckValueAreCheckedAgainstTheirRootSealedValues) {
  struct Case {
    const char* what;
    const char* insert;
    std::uint8_t writer;
    std::uint8_t opener;
    bool opens;
  };
  const char* meta = "INSERT INTO meta VALUES ('liste', ?1)";
  const char* slot = "INSERT INTO key_slots VALUES ('s', NULL, ?1)";
  const char* prekey = "INSERT INTO prekey_secrets VALUES ('signed', 1, ?1)";
  const Case cases[] = {
      {"meta, same key", meta, 1, 1, true},         {"meta, other key", meta, 1, 2, false},
      {"key slot, same key", slot, 1, 1, true},     {"key slot, other key", slot, 1, 2, false},
      {"prekey, same key", prekey, 1, 1, true},     {"prekey, other key", prekey, 1, 2, false},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(folder_.path);
    std::filesystem::create_directories(folder_.path);
    {
      auto conn = test::raw_database(db_path(), 26);
      auto blob = seal_blob(test::root_key(c.writer).expose(), Bytes(32, 5));
      auto stmt = must(conn.prepare(c.insert));
      must(stmt.bind(1, blob).run());
      // A plain marker is no evidence either way.
      must(conn.exec("INSERT INTO meta VALUES ('profilo_da_scegliere', x'01')"));
    }
    auto r = store_open(db_path().string(), test::root_key(c.opener));
    EXPECT_EQ(r.has_value(), c.opens) << c.what;
    if (!r) {
      EXPECT_EQ(r.error().kind, StoreError::Kind::CannotOpen) << c.what;
    }
  }
}

TEST_F(OpenTest, EmptyOlderStoreTakesAnyKeyAndThenOnlyThatKey) {
  { auto conn = test::raw_database(db_path(), 20); }
  { auto store = open(3); }
  EXPECT_EQ(store_open(db_path().string(), test::root_key(4)).error().kind, StoreError::Kind::CannotOpen);
}

TEST_F(OpenTest, AfterAWipeTheSameKeyStillOpensAndAnotherDoesNot) {
  {
    auto store = open(1);
    must(store_wipe_all(store));
  }
  EXPECT_EQ(store_open(db_path().string(), test::root_key(2)).error().kind, StoreError::Kind::CannotOpen);
  open(1);
}

TEST_F(OpenTest, InvalidPathsFailAsDatabaseErrors) {
  for (std::string path : {std::string("a\0b", 3), std::string("\xff\xfe"), std::string("/nessuna/cartella/x.qvdb")}) {
    auto r = store_open(path, test::root_key(1));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, StoreError::Kind::Database);
  }
}

// A damaged store is refused whole, before anything is written into it, and an emptied file
// is never taken for a new store: both name the file and what is wrong with it.
TEST_F(OpenTest, DamagedOrEmptiedFilesAreRefusedUntouched) {
  {
    auto store = open(1);
    for (int i = 0; i < 200; ++i) must(meta_put(store, "voce:" + std::to_string(i), Bytes(300, static_cast<std::uint8_t>(i))));
  }
  const auto sano = test::read_file(db_path());
  constexpr std::size_t kPagina = 4096;
  ASSERT_GT(sano.size(), 12 * kPagina);
  const auto nome = db_path().filename().string();
  struct Caso {
    const char* guasto;
    void (*guasta)(Bytes&);
    std::string testo;
  };
  const std::vector<Caso> casi{
      {"pagine sovrascritte",
       [](Bytes& b) { std::fill(b.begin() + 2 * kPagina, b.begin() + 12 * kPagina, std::uint8_t{0x5A}); },
       "il magazzino locale " + nome + " e' guasto (SQLite: "},
      {"intestazione sovrascritta", [](Bytes& b) { std::fill(b.begin(), b.begin() + 100, std::uint8_t{0x11}); },
       "il magazzino locale " + nome + " e' guasto (SQLite: "},
      {"vuoto", [](Bytes& b) { b.clear(); },
       "il magazzino locale " + nome +
           " e' vuoto (0 byte): i dati che teneva non ci sono piu', e non se ne fa uno nuovo sopra; "
           "Morvane non lo apre e non vi scrive niente"},
  };
  for (const auto& caso : casi) {
    auto guasti = sano;
    caso.guasta(guasti);
    std::filesystem::remove(db_path());
    std::ofstream(db_path(), std::ios::binary)
        .write(reinterpret_cast<const char*>(guasti.data()), static_cast<std::streamsize>(guasti.size()));
    auto r = store_open(db_path().string(), test::root_key(1));
    ASSERT_FALSE(r) << caso.guasto;
    EXPECT_EQ(r.error().kind, StoreError::Kind::Damaged) << caso.guasto << ": " << r.error().text();
    EXPECT_TRUE(r.error().text().starts_with(caso.testo)) << caso.guasto << ": " << r.error().text();
    EXPECT_EQ(test::read_file(db_path()), guasti) << caso.guasto;
  }
}

// However the store's last run ended, damage done to its file since is refused before anything is
// written. A clean close leaves a mark of the file as it left it; a change to the file in place
// since, or a run that died after the mark was written, leaves the next open to check every page.
TEST_F(OpenTest, DamageAfterACleanOrAnInterruptedCloseIsRefusedUntouched) {
  constexpr std::size_t kPagina = 4096;
  const auto mark = std::filesystem::path(clean_close_mark_path(db_path().string()));
  const auto wal = std::filesystem::path(db_path().string() + "-wal");
  struct Guasto {
    const char* nome;
    std::size_t da;
    std::size_t a;
    std::uint8_t byte;
  };
  const std::vector<Guasto> guasti{{"pagine sovrascritte", 2 * kPagina, 12 * kPagina, 0x5A},
                                   {"intestazione sovrascritta", 0, 100, 0x11}};
  // A run killed with the store open: no destructor runs, the journal stays as it was.
  const auto killed_run = [&] {
    pid_t child = fork();
    if (child == 0) {
      auto store = store_open(db_path().string(), test::root_key(1));
      bool ok = store && meta_put(*store, "voce:dopo", Bytes(300, 7));
      _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  for (const bool interrotta : {false, true}) {
    for (const auto& guasto : guasti) {
      const std::string caso = std::string(interrotta ? "dopo una chiusura interrotta, " : "dopo una chiusura pulita, ") + guasto.nome;
      for (auto suffix : {"", "-wal", "-shm"}) std::filesystem::remove(db_path().string() + suffix);
      {
        auto store = open(1);
        for (int i = 0; i < 200; ++i) must(meta_put(store, "voce:" + std::to_string(i), Bytes(300, static_cast<std::uint8_t>(i))));
      }
      ASSERT_TRUE(std::filesystem::exists(mark)) << caso;
      if (interrotta) {
        ASSERT_TRUE(killed_run()) << caso;
        ASSERT_GT(std::filesystem::file_size(wal), 0u) << caso;
      }
      {
        std::fstream file(db_path(), std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(static_cast<std::streamoff>(guasto.da));
        const Bytes bytes(guasto.a - guasto.da, guasto.byte);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      }
      const auto guasti_db = test::read_file(db_path());
      const auto guasti_wal = test::read_file(wal);
      auto r = store_open(db_path().string(), test::root_key(1));
      ASSERT_FALSE(r) << caso;
      EXPECT_EQ(r.error().kind, StoreError::Kind::Damaged) << caso << ": " << r.error().text();
      EXPECT_EQ(test::read_file(db_path()), guasti_db) << caso;
      EXPECT_EQ(test::read_file(wal), guasti_wal) << caso;
    }
  }
}

// Damage the open does not read, under a clean-close mark that still matches the file: it came
// below the file system, or during the last run, which then closed cleanly. The first statement
// that meets it, however it is run, makes the store damaged for the rest of the run: it and every
// later write fail with the damaged-store text, nothing more goes into the file, the close leaves
// no mark, and the next open checks every page and refuses the store.
TEST_F(OpenTest, DamageMetAfterTheFastOpenHoldsForTheRunAndRefusesTheNextOpen) {
  constexpr std::size_t kPagina = 4096;
  const auto nome = db_path().filename().string();
  struct Incontro {
    const char* come;
    Result<void> (*incontra)(Store&);
  };
  const std::vector<Incontro> incontri{
      {"una lettura",
       [](Store& s) -> Result<void> {
         QV_TRY(auto stmt, s.connection().prepare("SELECT sum(length(sealed_body)) FROM messages"));
         return stmt.run();
       }},
      {"un lotto che scrive", [](Store& s) { return s.connection().exec("UPDATE messages SET state = 'letto'"); }},
  };
  for (const auto& incontro : incontri) {
    SCOPED_TRACE(incontro.come);
    for (auto suffix : {"", "-wal", "-shm", "-chiuso"}) std::filesystem::remove(db_path().string() + suffix);
    {
      auto store = open();
      must(in_write_transaction(store, [](Store& s) -> Result<void> {
        for (int i = 0; i < 2000; ++i) {
          QV_TRY(auto stmt, s.connection().prepare("INSERT INTO messages (peer_idx, outgoing, sealed_body, at_ms, state) "
                                                   "VALUES (?1, 0, ?2, ?3, 'ricevuto')"));
          stmt.bind_all(Bytes(16, static_cast<std::uint8_t>(i % 7)), Bytes(200, static_cast<std::uint8_t>(i)), i);
          QV_TRY_VOID(stmt.run());
        }
        return {};
      }));
    }
    {
      // The page goes bad while a run has the store open, after that run last read it.
      auto store = open();
      const auto pagina = query_i64(store.connection(),
                                    "SELECT pageno FROM dbstat WHERE name = 'messages' AND pagetype = 'leaf' "
                                    "ORDER BY pageno LIMIT 1 OFFSET 20");
      std::fstream file(db_path(), std::ios::binary | std::ios::in | std::ios::out);
      file.seekp(static_cast<std::streamoff>((pagina - 1) * static_cast<std::int64_t>(kPagina)));
      const Bytes bytes(kPagina, 0x5A);
      file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ASSERT_TRUE(closed_cleanly(db_path().string()));

    const std::string guasto = "il magazzino locale " + nome + " e' guasto (SQLite: database disk image is malformed); "
                               "Morvane non lo apre e non vi scrive niente";
    Bytes prima;
    {
      auto store = open();
      prima = test::read_file(db_path());
      EXPECT_FALSE(store.damage());
      auto incontrato = incontro.incontra(store);
      ASSERT_FALSE(incontrato);
      EXPECT_EQ(incontrato.error().kind, StoreError::Kind::Damaged);
      EXPECT_EQ(incontrato.error().text(), guasto);
      ASSERT_TRUE(store.damage());
      EXPECT_EQ(store.damage()->text(), guasto);
      EXPECT_FALSE(std::filesystem::exists(clean_close_mark_path(db_path().string())));
      // What the damage spares still reads; nothing writes.
      EXPECT_TRUE(meta_get(store, "verifica_radice"));
      auto scritto = meta_put(store, "dopo il guasto", Bytes(3, 1));
      ASSERT_FALSE(scritto);
      EXPECT_EQ(scritto.error().text(), guasto);
      auto lotto = store.connection().exec("DELETE FROM meta WHERE k = 'kt_alarm'");
      ASSERT_FALSE(lotto);
      EXPECT_EQ(lotto.error().text(), guasto);
    }
    EXPECT_FALSE(std::filesystem::exists(clean_close_mark_path(db_path().string())));
    EXPECT_EQ(test::read_file(db_path()), prima);
    auto r = store_open(db_path().string(), test::root_key(1));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, StoreError::Kind::Damaged) << r.error().text();
    EXPECT_TRUE(r.error().text().starts_with("il magazzino locale " + nome + " e' guasto (SQLite: ")) << r.error().text();
  }
}

// Fills the store, in one transaction, with rows whose pages are several times SQLite's cache.
void fill_beyond_the_cache(Store& store, int rows) {
  must(in_write_transaction(store, [rows](Store& s) -> Result<void> {
    for (int i = 0; i < rows; ++i) {
      QV_TRY(auto stmt, s.connection().prepare("INSERT INTO messages (peer_idx, outgoing, sealed_body, at_ms, state) "
                                               "VALUES (?1, 0, ?2, ?3, 'ricevuto')"));
      stmt.bind_all(Bytes(16, static_cast<std::uint8_t>(i % 7)), Bytes(200, static_cast<std::uint8_t>(i)), i);
      QV_TRY_VOID(stmt.run());
    }
    return {};
  }));
}

// The store's log is cut under a running store larger than SQLite's cache, before anything copied
// it into the file: the pages the run reads back from it are gone. That is damage for the rest of
// the run, said as an I/O error: nothing more is written, no clean-close mark is left, and the next
// open refuses the file, whose pages read whole as the state before the cut log.
TEST_F(OpenTest, ALogCutUnderTheRunIsDamageThatTheNextOpenRefuses) {
  const auto nome = db_path().filename().string();
  const auto wal = db_path().string() + "-wal";
  {
    auto store = open();
    fill_beyond_the_cache(store, 2000);
  }
  ASSERT_TRUE(closed_cleanly(db_path().string()));
  {
    auto store = open();
    // A reader of the file as it stands keeps every copy of the log into the file from starting.
    sqlite3* lettore = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db_path().c_str(), &lettore, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(lettore, "BEGIN; SELECT count(*) FROM messages;", nullptr, nullptr, nullptr), SQLITE_OK);
    fill_beyond_the_cache(store, 30000);
    std::filesystem::resize_file(wal, 0);

    auto letto = store.connection().prepare("SELECT sum(length(sealed_body)) FROM messages");
    ASSERT_TRUE(letto);
    auto incontrato = letto->run();
    ASSERT_FALSE(incontrato);
    const std::string guasto = "il magazzino locale " + nome + " e' guasto (SQLite: disk I/O error); "
                               "Morvane non lo apre e non vi scrive niente";
    EXPECT_EQ(incontrato.error().kind, StoreError::Kind::Damaged);
    EXPECT_EQ(incontrato.error().text(), guasto);
    ASSERT_TRUE(store.damage());
    auto scritto = meta_put(store, "dopo il guasto", Bytes(3, 1));
    ASSERT_FALSE(scritto);
    EXPECT_EQ(scritto.error().text(), guasto);
    sqlite3_close(lettore);
  }
  EXPECT_FALSE(std::filesystem::exists(clean_close_mark_path(db_path().string())));
  for (int volta = 0; volta < 2; ++volta) {
    auto r = store_open(db_path().string(), test::root_key(1));
    ASSERT_FALSE(r) << volta;
    EXPECT_EQ(r.error().kind, StoreError::Kind::Damaged) << r.error().text();
    EXPECT_TRUE(r.error().text().starts_with("il magazzino locale " + nome + " e' guasto (")) << r.error().text();
  }
  // Another file in its place, a copy put back, is opened and checked as any other.
  std::filesystem::copy_file(db_path(), folder_.path / "copia");
  for (auto suffix : {"", "-wal", "-shm"}) std::filesystem::remove(db_path().string() + suffix);
  std::filesystem::rename(folder_.path / "copia", db_path());
  EXPECT_TRUE(store_open(db_path().string(), test::root_key(1)));
  EXPECT_FALSE(std::filesystem::exists(damage_mark_path(db_path().string())));
}

// The same cut under a small store, whose pages the run holds in its cache and never reads back:
// the copy of the log into the file at the close is where the cut is met. It is damage as any
// other: no clean-close mark is left, and the next open refuses the file.
TEST_F(OpenTest, ALogCutUnderASmallStoreIsDamageMetAtTheClose) {
  const auto nome = db_path().filename().string();
  { auto store = open(); }
  {
    auto store = open();
    must(meta_put(store, "prima del taglio", Bytes(3, 1)));
    std::filesystem::resize_file(db_path().string() + "-wal", 0);
  }
  EXPECT_FALSE(std::filesystem::exists(clean_close_mark_path(db_path().string())));
  auto r = store_open(db_path().string(), test::root_key(1));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, StoreError::Kind::Damaged) << r.error().text();
  EXPECT_TRUE(r.error().text().starts_with("il magazzino locale " + nome + " e' guasto (")) << r.error().text();
}

// The log cut under the run, then written again past where it ended by a commit of another writer
// that does not check it, the store's own being turned back: the gap reads as zeros, not as a read
// error. No copy folds those zeros into the file, neither the close's nor one asked for: the file
// stays as it stood, no clean-close mark is left, and the next open refuses the file.
TEST_F(OpenTest, ALogCutAndWrittenPastItsEndIsNeverCopiedIntoTheFile) {
  const auto nome = db_path().filename().string();
  const std::string guasto = "il magazzino locale " + nome + " e' guasto (SQLite: disk I/O error); "
                             "Morvane non lo apre e non vi scrive niente";
  for (const bool chiesta : {false, true}) {
    SCOPED_TRACE(chiesta ? "a copy asked for" : "the close's copy");
    for (auto suffix : {"", "-wal", "-shm", "-chiuso", "-guasto"}) std::filesystem::remove(db_path().string() + suffix);
    { auto store = open(); }
    Bytes com_era;
    {
      auto store = open();
      must(meta_put(store, "prima del taglio", Bytes(3, 1)));
      com_era = test::read_file(db_path());
      // Its pages in its own cache from a write before the cut, it writes again without reading the log.
      sqlite3* altro = nullptr;
      ASSERT_EQ(sqlite3_open_v2(db_path().c_str(), &altro, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(altro, "INSERT INTO meta (k, v) VALUES ('dopo il taglio', x'01')", nullptr, nullptr, nullptr),
                SQLITE_OK);
      std::filesystem::resize_file(db_path().string() + "-wal", 0);
      EXPECT_EQ(sqlite3_exec(altro, "UPDATE meta SET v = x'020202' WHERE k = 'dopo il taglio'", nullptr, nullptr,
                             nullptr),
                SQLITE_OK)
          << sqlite3_errmsg(altro);
      sqlite3_close(altro);
      if (chiesta) {
        auto copiato = log_copy_whole(store);
        EXPECT_FALSE(copiato);
        if (!copiato) {
          EXPECT_EQ(copiato.error().text(), guasto);
        }
      }
    }
    EXPECT_EQ(test::read_file(db_path()), com_era);
    EXPECT_FALSE(std::filesystem::exists(clean_close_mark_path(db_path().string())));
    auto r = store_open(db_path().string(), test::root_key(1));
    EXPECT_FALSE(r);
    if (!r) {
      EXPECT_EQ(r.error().kind, StoreError::Kind::Damaged) << r.error().text();
    }
  }
}

// The store's own files, planted as links to a file outside, symbolic or hard: the open and the
// close neither read nor write through them. A mark is removed as a link and written as a file of
// its own; a link at the store's own name, to a database of the user's or to nothing, or where its
// journal, log or shared index belongs, refuses the open in words that say so, and nothing outside
// is changed or made.
TEST_F(OpenTest, LinksWhereTheStoresOwnFilesBelongLeadNowhere) {
  const auto fuori = folder_.path / "fuori.txt";
  const std::string contenuto = "un file di chi usa il computer\n";
  const auto link_at = [](const std::filesystem::path& a, const std::filesystem::path& dove, bool fisso) {
    std::filesystem::remove(dove);
    fisso ? std::filesystem::create_hard_link(a, dove) : std::filesystem::create_symlink(a, dove);
  };
  const auto fuori_intatto = [&] { return test::read_file(fuori) == Bytes(contenuto.begin(), contenuto.end()); };
  { auto store = open(); }
  for (const bool fisso : {false, true}) {
    for (const auto& mark : {clean_close_mark_path(db_path().string()), damage_mark_path(db_path().string())}) {
      SCOPED_TRACE(mark + (fisso ? ", a hard link" : ""));
      std::ofstream(fuori, std::ios::binary | std::ios::trunc) << contenuto;
      link_at(fuori, mark, fisso);
      {
        auto store = open();
        must(meta_put(store, "voce", Bytes(3, 1)));
      }
      EXPECT_TRUE(fuori_intatto());
      EXPECT_FALSE(std::filesystem::is_symlink(mark));
      // Where a mark stands again, it is a file of its own.
      EXPECT_FALSE(std::filesystem::exists(mark) && std::filesystem::hard_link_count(mark) != 1);
      EXPECT_TRUE(closed_cleanly(db_path().string()));
    }
  }
  // A database of the user's, in the rollback journal's mode its tools make by default.
  const auto database = folder_.path / "fuori" / "suo.db";
  std::filesystem::create_directory(database.parent_path());
  {
    sqlite3* suo = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &suo), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(suo, "CREATE TABLE note (testo TEXT); INSERT INTO note VALUES ('mia');", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(suo);
  }
  const auto suo_com_era = test::read_file(database);
  const auto vero = folder_.path / "magazzino-vero";
  struct Collegamento {
    const char* suffix;
    std::filesystem::path a;
    bool fisso;
  };
  for (const auto& [suffix, a, fisso] :
       {Collegamento{"", database, false}, Collegamento{"", folder_.path / "fuori" / "nessuno.db", false},
        Collegamento{"-journal", fuori, false}, Collegamento{"-wal", fuori, false}, Collegamento{"-shm", fuori, false},
        Collegamento{"", database, true}, Collegamento{"-journal", fuori, true}, Collegamento{"-wal", fuori, true},
        Collegamento{"-shm", fuori, true}}) {
    SCOPED_TRACE(fmt::format("{} to {}{}", suffix, a.string(), fisso ? ", a hard link" : ""));
    const auto dove = db_path().string() + suffix;
    const bool del_magazzino = std::string_view(suffix).empty();
    if (del_magazzino) std::filesystem::rename(db_path(), vero);
    link_at(a, dove, fisso);
    auto r = store_open(db_path().string(), test::root_key(1));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, StoreError::Kind::Damaged);
    EXPECT_EQ(r.error().text(), "il magazzino locale " + db_path().filename().string() +
                                    " ha un collegamento ad altro file al posto del suo " +
                                    db_path().filename().string() + suffix + "; Morvane non lo apre e non vi scrive niente");
    EXPECT_TRUE(fuori_intatto());
    EXPECT_EQ(test::read_file(database), suo_com_era);
    std::vector<std::string> fuori_ora;
    for (const auto& voce : std::filesystem::directory_iterator(database.parent_path())) {
      fuori_ora.push_back(voce.path().filename().string());
    }
    EXPECT_EQ(fuori_ora, std::vector<std::string>{"suo.db"});
    std::filesystem::remove(dove);
    if (del_magazzino) std::filesystem::rename(vero, db_path());
  }
  EXPECT_TRUE(store_open(db_path().string(), test::root_key(1)));
}

TEST_F(OpenTest, InMemoryStoreIsMigratedAndEmpty) {
  auto store = must(store_open_in_memory(test::root_key(1)));
  EXPECT_EQ(query_i64(store.connection(), "PRAGMA user_version"), kSchemaVersion);
  EXPECT_TRUE(must(store_is_blank(store)));
  EXPECT_EQ(query_text(store.connection(), "PRAGMA journal_mode"), "memory");
}

}  // namespace
}  // namespace qv::store
