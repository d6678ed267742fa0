// The checks of the store's write-ahead log, before a copy into the file and at every commit:
// they keep every lock SQLite holds on the log and its index, and a log cut under a small store
// turns back the next commit and the next acknowledgement, watched or not.

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "magazzino_di_prova.hpp"
#include "qv/store/base/chiusura.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/base/recupero.hpp"
#include "qv/test/index_read_lock.hpp"

namespace qv::store {
namespace {

using test::must;

class LogDaCopiare : public test::StoreTest {
 protected:
  std::string shm() const { return db_path().string() + "-shm"; }
  std::string wal() const { return db_path().string() + "-wal"; }
  std::string guasto(std::string_view perche = "disk I/O error") const {
    return "il magazzino locale " + db_path().filename().string() + " e' guasto (SQLite: " + std::string(perche) +
           "); Morvane non lo apre e non vi scrive niente";
  }
};

// Another process reads the store as a user's tool would, read-only; its exit status.
int read_elsewhere(const std::filesystem::path& db) {
  const auto comando = fmt::format(
      "/usr/bin/python3 -c \"import sqlite3, sys; c = sqlite3.connect('file:' + sys.argv[1] + '?mode=ro', uri=True); "
      "c.execute('SELECT count(*) FROM meta').fetchone()\" '{}'",
      db.string());
  return std::system(comando.c_str());
}

// Every step that checks or copies the log, each followed by another process's read: the read
// lock is held throughout, and the index the other process finds live is left to this one.
TEST_F(LogDaCopiare, EveryCheckAndCopyKeepsSQLitesHoldOnTheSharedIndex) {
  auto store = open();
  ASSERT_TRUE(qv::test::holds_index_read_lock(shm()));
  const std::vector<std::pair<const char*, std::function<void()>>> passi = {
      {"a commit", [&] { must(meta_put(store, "voce", Bytes(3, 1))); }},
      {"the check before an acknowledgement", [&] { must(sync_unsynced_commits(store)); }},
      {"the check before a copy", [&] { must(store.connection().check_journal_before_copy()); }},
      {"a copy", [&] { must(store.connection().fold_journal_passively()); }},
      {"the whole copy", [&] { (void)must(log_copy_whole(store)); }},
  };
  for (const auto& [passo, fai] : passi) {
    SCOPED_TRACE(passo);
    must(meta_put(store, "prima", Bytes(3, 2)));
    fai();
    EXPECT_TRUE(qv::test::holds_index_read_lock(shm()));
    EXPECT_EQ(read_elsewhere(db_path()), 0);
    must(meta_put(store, "dopo", Bytes(3, 3)));
    EXPECT_TRUE(must(meta_get(store, "dopo")));
  }
  EXPECT_TRUE(qv::test::holds_index_read_lock(shm()));
}

// A commit that SQLite writes after this connection's checks, as another connection's does: it
// lands where the index says the log ends, whatever the file holds before it.
void commit_elsewhere(const std::filesystem::path& db) {
  sqlite3* altra = nullptr;
  ASSERT_EQ(sqlite3_open_v2(db.c_str(), &altra, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  sqlite3_busy_timeout(altra, 5000);
  EXPECT_EQ(sqlite3_exec(altra, "CREATE TABLE altrove (x); INSERT INTO altrove VALUES (1);", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(altra);
}

// The log of a small store, which the run never reads back, cut after a commit: the next commit
// is turned back before it writes, as is the next acknowledgement of commits made, each with the
// damaged-store text; the close leaves no clean-close mark and the next open refuses the file. So
// too when the cut falls between a commit's check and SQLite's write, which then lands past the
// zeros where the frames checked were. A log whose every frame is in the file already loses
// nothing by a cut, and raises no alarm.
TEST_F(LogDaCopiare, ALogCutUnderASmallStoreTurnsBackTheNextCommitAndAcknowledgement) {
  struct Taglio {
    const char* nome;
    std::function<std::uintmax_t(std::uintmax_t)> a;
    bool copiato = false;
    bool scritto_dopo = false;
  };
  const std::vector<Taglio> tagli = {
      {"to nothing", [](std::uintmax_t) { return 0; }},
      {"to its header", [](std::uintmax_t) { return 32; }},
      {"inside its last frame", [](std::uintmax_t n) { return n - 100; }},
      {"to its header, then written past its end", [](std::uintmax_t) { return 32; }, false, true},
      {"to nothing, every frame copied", [](std::uintmax_t) { return 0; }, true},
  };
  for (const auto& taglio : tagli) {
    for (const bool conferma : {false, true}) {
      SCOPED_TRACE(fmt::format("{}, then {}", taglio.nome, conferma ? "an acknowledgement" : "a commit"));
      for (auto suffix : {"", "-wal", "-shm", "-chiuso", "-guasto"}) std::filesystem::remove(db_path().string() + suffix);
      { auto store = open(); }
      {
        auto store = open();
        must(meta_put(store, "prima del taglio", Bytes(3, 1)));
        if (taglio.copiato) must(store.connection().fold_journal_passively());
        must(sync_unsynced_commits(store));
        std::filesystem::resize_file(wal(), taglio.a(std::filesystem::file_size(wal())));
        if (taglio.scritto_dopo) commit_elsewhere(db_path());
        auto dopo = conferma ? sync_unsynced_commits(store) : meta_put(store, "dopo il taglio", Bytes(3, 2));
        if (taglio.copiato) {
          EXPECT_TRUE(dopo) << dopo.error().text();
          continue;
        }
        // A commit over frames written past the zeros reads the zeros first, as SQLite's own damage.
        const auto atteso = taglio.scritto_dopo && !conferma ? guasto("database disk image is malformed") : guasto();
        ASSERT_FALSE(dopo);
        EXPECT_EQ(dopo.error().kind, StoreError::Kind::Damaged);
        EXPECT_EQ(dopo.error().text(), atteso);
        auto ancora = meta_put(store, "ancora", Bytes(3, 3));
        ASSERT_FALSE(ancora);
        EXPECT_EQ(ancora.error().text(), atteso);
      }
      EXPECT_FALSE(std::filesystem::exists(clean_close_mark_path(db_path().string())));
      auto r = store_open(db_path().string(), test::root_key(1));
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, StoreError::Kind::Damaged) << r.error().text();
    }
  }
}

// Whoever watches the commits sees each one the check lets through and none it turns back; while
// watched and after, a log cut still turns back the next commit with the damaged-store text.
TEST_F(LogDaCopiare, ACommitWatcherKeepsTheCheckOfTheLog) {
  for (const bool ancora_osservato : {true, false}) {
    SCOPED_TRACE(ancora_osservato ? "while watched" : "once no longer watched");
    for (auto suffix : {"", "-wal", "-shm", "-chiuso", "-guasto"}) std::filesystem::remove(db_path().string() + suffix);
    auto store = open();
    int visti = 0;
    store.connection().on_commit([&] { ++visti; });
    must(meta_put(store, "prima del taglio", Bytes(3, 1)));
    EXPECT_EQ(visti, 1);
    if (!ancora_osservato) store.connection().on_commit({});
    std::filesystem::resize_file(wal(), 0);
    auto dopo = meta_put(store, "dopo il taglio", Bytes(3, 2));
    ASSERT_FALSE(dopo);
    EXPECT_EQ(dopo.error().text(), guasto());
    EXPECT_EQ(visti, 1);
  }
}

// A database kept with a rollback journal commits as ever: its journal is never taken for a log,
// and no shared index is made for it.
TEST_F(LogDaCopiare, ADatabaseKeptWithARollbackJournalIsGivenNoIndex) {
  auto c = must(Connection::open(db_path().string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
  must(c.exec("CREATE TABLE t (x); INSERT INTO t VALUES (1); BEGIN IMMEDIATE; INSERT INTO t VALUES (2); COMMIT;"));
  EXPECT_EQ(test::query_i64(c, "SELECT count(*) FROM t"), 2);
  EXPECT_FALSE(std::filesystem::exists(shm()));
}

}  // namespace
}  // namespace qv::store
