#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "magazzino_di_prova.hpp"
#include "qv/store/base/ripulitore.hpp"
#include "qv/test/temporary_folder.hpp"

namespace qv::store {
namespace {

using test::must;
using test::query_i64;

constexpr int kFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
// SQLite copies the log back at 1,000 pages; a log several times that was never started over.
constexpr std::uintmax_t kLogLimit = 6'000;

class RipulitoreTest : public ::testing::Test {
 protected:
  std::string path() const { return (folder_.path / "registro.db").string(); }
  Connection writer() {
    auto c = must(Connection::open(path(), kFlags));
    must(c.exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;"
                "CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, v BLOB)"));
    return c;
  }
  // Each commit rewrites one of a few rows of about ten pages: the file stays small, the log grows.
  static void commit_many(Connection& c, int commits) {
    for (int i = 0; i < commits; ++i) {
      auto s = must(c.prepare("INSERT OR REPLACE INTO t (id, v) VALUES (?1, randomblob(40000))"));
      s.bind(1, static_cast<std::int64_t>(i % 8));
      must(s.run());
    }
  }
  // The log's size in pages: it never shrinks, so this is the most it ever held.
  std::uintmax_t log_pages() const { return std::filesystem::file_size(path() + "-wal") / (4096 + 24); }

  qv::test::TemporaryFolder folder_;
};

TEST_F(RipulitoreTest, CommitsThatNeverPauseLetTheLogStartOverAndLoseNothing) {
  auto c = writer();
  {
    auto ripulitore = must(Ripulitore::avvia(c, path(), kFlags));
    commit_many(c, 1'500);
    EXPECT_LT(log_pages(), kLogLimit);
  }
  EXPECT_EQ(query_i64(c, "SELECT count(*) FROM t WHERE length(v) = 40000"), 8);
  auto other = must(Connection::open(path(), SQLITE_OPEN_READONLY));
  EXPECT_EQ(query_i64(other, "SELECT count(*) FROM t"), 8);
}

TEST_F(RipulitoreTest, OnceStoppedTheWriterCopiesTheLogAtCommitAgain) {
  auto c = writer();
  must(Ripulitore::avvia(c, path(), kFlags)).reset();
  commit_many(c, 1'500);
  EXPECT_LT(log_pages(), kLogLimit);
}

}  // namespace
}  // namespace qv::store
