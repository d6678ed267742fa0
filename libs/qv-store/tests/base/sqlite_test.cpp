/*
 * Exercises the layer over SQLite on a small in-memory table: typed column reads, errors held back
 * until a step, and the lending of cached statements. A statement is prepared, bound, stepped and
 * read, and goes back to its connection when its scope ends. The last test turns to a whole store
 * and counts the statements SQLite holds for it.
 */
#include <gtest/gtest.h>

#include "magazzino_di_prova.hpp"
#include "qv/store/messaggi/buste_viste.hpp"

namespace qv::store {
namespace {

using test::must;

class SqliteLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Row 7 has one value of each type. Row 8 has the edge cases: text made of a byte that is not
    // valid UTF-8, and a blob that is empty but not NULL.
    must(c.exec("CREATE TABLE t (i INTEGER, s TEXT, b BLOB, n INTEGER);"
                "INSERT INTO t VALUES (7, 'testo', x'0102', NULL);"
                "INSERT INTO t VALUES (8, CAST(x'ff' AS TEXT), x'', NULL);"));
  }
  // The in-memory database belongs to this connection, so each test starts with its own table.
  Connection c = must(Connection::open(":memory:", 0x06));
};

TEST_F(SqliteLayerTest, ColumnsReadOnlyAsTheirOwnType) {
  auto stmt = must(c.prepare("SELECT i, s, b, n FROM t WHERE i = 7"));
  must(stmt.require_row());
  EXPECT_EQ(must(stmt.i64(0)), 7);
  EXPECT_EQ(must(stmt.text(1)), "testo");
  EXPECT_EQ(must(stmt.blob(2)), (Bytes{1, 2}));
  // NULL is a value for the optional reads and an error for the plain ones. SQLite itself would
  // convert, giving 0 for the NULL or "7" for the integer.
  EXPECT_EQ(must(stmt.opt_i64(3)), std::nullopt);
  EXPECT_EQ(must(stmt.opt_text(1)), "testo");
  // Every other combination is a Database error.
  for (auto r : {stmt.text(0).error(), stmt.blob(1).error(), stmt.text(2).error(), stmt.i64(3).error(),
                 stmt.blob(3).error()})
    EXPECT_EQ(r.kind, StoreError::Kind::Database);
}

TEST_F(SqliteLayerTest, TextThatIsNotUtf8IsADatabaseError) {
  auto stmt = must(c.prepare("SELECT s, b FROM t WHERE i = 8"));
  must(stmt.require_row());
  EXPECT_EQ(stmt.text(0).error().kind, StoreError::Kind::Database);
  // An empty blob stays a blob.
  EXPECT_EQ(must(stmt.blob(1)), Bytes{});
}

TEST_F(SqliteLayerTest, BlobViewReadsWhatTheCopyReads) {
  auto stmt = must(c.prepare("SELECT i, s, b, n FROM t ORDER BY i"));
  must(stmt.require_row());
  auto view = must(stmt.blob_view(2));
  // The bytes are compared before the next step, because SQLite may reuse the memory behind a
  // column once the statement moves on.
  EXPECT_EQ(Bytes(view.begin(), view.end()), (Bytes{1, 2}));
  for (int other : {0, 1, 3}) EXPECT_EQ(stmt.blob_view(other).error().kind, StoreError::Kind::Database) << other;
  must(stmt.require_row());
  EXPECT_TRUE(must(stmt.blob_view(2)).empty());
}

TEST_F(SqliteLayerTest, NoRowWhereOneIsRequiredIsADatabaseError) {
  auto stmt = must(c.prepare("SELECT i FROM t WHERE i = 99"));
  EXPECT_EQ(stmt.require_row().error().kind, StoreError::Kind::Database);
}

TEST_F(SqliteLayerTest, AFailedBindIsReportedByTheStep) {
  auto stmt = must(c.prepare("SELECT i FROM t WHERE i = ?1"));
  // The statement has one parameter, so index 2 is out of range. bind() does not report it; the
  // failure is kept and comes out of step().
  stmt.bind(2, std::int64_t{7});
  EXPECT_EQ(stmt.step().error().kind, StoreError::Kind::Database);
}

TEST_F(SqliteLayerTest, AStatementInUseIsNotLentTwice) {
  auto outer = must(c.prepare("SELECT i FROM t ORDER BY i"));
  must(outer.require_row());
  {
    // The same text is asked for while outer stands on row 7. Sharing one statement would let the
    // inner reads move outer on to row 8.
    auto inner = must(c.prepare("SELECT i FROM t ORDER BY i"));
    must(inner.require_row());
    must(inner.require_row());
    EXPECT_EQ(must(inner.i64(0)), 8);
  }
  EXPECT_EQ(must(outer.i64(0)), 7);
  must(outer.require_row());
  EXPECT_EQ(must(outer.i64(0)), 8);
}

TEST_F(SqliteLayerTest, AReturnedStatementStartsAfreshWithoutItsBindings) {
  {
    auto stmt = must(c.prepare("SELECT COUNT(*) FROM t WHERE i = ?1"));
    stmt.bind(1, 7);
    must(stmt.require_row());
    EXPECT_EQ(must(stmt.i64(0)), 1);
  }
  auto again = must(c.prepare("SELECT COUNT(*) FROM t WHERE i = ?1"));
  must(again.require_row());
  // An unbound parameter is NULL and i = NULL matches no row. A 7 left from the earlier use would
  // count 1.
  EXPECT_EQ(must(again.i64(0)), 0);
}

TEST_F(SqliteLayerTest, ABadStatementIsADatabaseErrorAndIsNotCached) {
  EXPECT_EQ(c.prepare("SELECT manca FROM t").error().kind, StoreError::Kind::Database);
  // The same text is valid from here on, so a remembered failure would show in the next line.
  must(c.exec("ALTER TABLE t ADD COLUMN manca INTEGER"));
  EXPECT_TRUE(c.prepare("SELECT manca FROM t"));
}

TEST_F(SqliteLayerTest, RowsAreCollectedWholeOrNotAtAll) {
  auto all = must(c.prepare("SELECT i FROM t ORDER BY i"));
  EXPECT_EQ(must(all.collect([](const Statement& row) { return row.i64(0); })), (std::vector<std::int64_t>{7, 8}));
  auto texts = must(c.prepare("SELECT s FROM t ORDER BY i"));
  // The first row reads well and the second does not; the error replaces the text already
  // collected.
  EXPECT_EQ(texts.collect([](const Statement& row) { return row.text(0); }).error().kind, StoreError::Kind::Database);
}

// How many statements of this very text the connection holds prepared.
std::size_t held(const Connection& c, std::string_view sql) {
  std::size_t n = 0;
  // A null statement starts the walk over those of the connection. The texts must be equal to the
  // letter, so a copy of a query that differs in spacing is not counted.
  for (sqlite3_stmt* s = sqlite3_next_stmt(c.handle(), nullptr); s; s = sqlite3_next_stmt(c.handle(), s)) {
    if (std::string_view(sqlite3_sql(s)) == sql) ++n;
  }
  return n;
}

using PreparedAheadTest = test::OpenStoreTest;

TEST_F(PreparedAheadTest, TheStoresStatementsPrepareAgainstItsSchemaAndTheirFirstUseTakesThem) {
  // One of those a delivery runs first.
  constexpr std::string_view kVista = "SELECT 1 FROM buste_viste WHERE impronta = ?1";
  Connection& c = s().connection();
  // The starting count of 0 shows that opening the store has not already prepared this statement.
  ASSERT_EQ(held(c, kVista), 0U);
  must(c.prepare_ahead());
  EXPECT_EQ(held(c, kVista), 1U);
  EXPECT_FALSE(must(busta_vista_seen(s(), "impronta")));
  must(c.prepare_ahead());
  EXPECT_EQ(held(c, kVista), 1U) << "the use and a second pass take the statement prepared ahead";
}

}  // namespace
}  // namespace qv::store
