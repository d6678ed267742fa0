/*
 * Checks the deferred cleanup that follows a deletion, and the wipe of the whole store. A deletion
 * leaves a row in store_maintenance; the run reads it, checkpoints the WAL, vacuums if the row
 * asks for it, and removes the row only when the work is done. Traces on the SQLite connection
 * show which statements ran, and a second connection plays the competing reader or writer. The
 * last test searches the files on disk for the erased bytes.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "altro_scrittore.hpp"
#include "magazzino_di_prova.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/log.hpp"
#include "qv/store/base/recupero.hpp"
#include "qv/store/base/sealed_blob.hpp"

namespace qv::store {
namespace {

using test::must;
using test::query_i64;
using test::query_text;

constexpr std::string_view kAddress = "realm:PUBLIC/aci:0b5a8a5e-3c35-4bd2-9d2a-5b41f7c54a10";

class MaintenanceTest : public test::StoreTest {};

// Counts the statements the connection runs that start with a word.
struct StatementCounter {
  explicit StatementCounter(Connection& c) : conn(c) {
    // SQLite keeps one trace callback for each connection, so a counter replaces any other trace
    // set on it. The callback holds this pointer: the counter must not move, and must be destroyed
    // before the connection closes.
    sqlite3_trace_v2(conn.handle(), SQLITE_TRACE_STMT, &StatementCounter::trace, this);
  }
  ~StatementCounter() { sqlite3_trace_v2(conn.handle(), 0, nullptr, nullptr); }
  // Static because SQLite calls it through a plain C function pointer, with the counter passed
  // back as the context. The match is a case-sensitive prefix of the SQL text as it was prepared.
  static int trace(unsigned, void* self, void* stmt, void*) {
    std::string sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
    auto* counter = static_cast<StatementCounter*>(self);
    if (sql.starts_with("VACUUM")) ++counter->vacuums;
    if (sql.starts_with("PRAGMA wal_checkpoint")) ++counter->checkpoints;
    return 0;
  }
  Connection& conn;
  int vacuums = 0;
  int checkpoints = 0;
};

TEST_F(MaintenanceTest, WithNoRowTheRunDoesNothing) {
  auto store = open();
  StatementCounter counter(store.connection());
  must(store_maintenance_run(store));
  EXPECT_EQ(counter.vacuums, 0);
  EXPECT_EQ(counter.checkpoints, 0);
}

TEST_F(MaintenanceTest, RenewedTokenIsCheckpointedWithoutVacuumAndRemoved) {
  auto store = open();
  must(maintenance_token_renew(store));
  auto& c = store.connection();
  auto token = query_text(c, "SELECT token FROM store_maintenance WHERE id = 1");
  // 36 characters is the text form of a UUID, 32 hex digits and 4 hyphens.
  EXPECT_EQ(token.size(), 36u);
  EXPECT_TRUE(qv::Uuid::parse(token));
  EXPECT_EQ(query_i64(c, "SELECT vacuum FROM store_maintenance"), 0);
  // Attached after the renewal, so that only statements of the run itself are counted.
  StatementCounter counter(c);
  must(store_maintenance_run(store));
  EXPECT_EQ(counter.vacuums, 0);
  EXPECT_EQ(counter.checkpoints, 1);
  EXPECT_EQ(query_i64(c, "SELECT COUNT(*) FROM store_maintenance"), 0);
}

// The renewal replaces the token but must not lose a vacuum still owed. The second run finds no
// row, which is why two runs give one vacuum.
TEST_F(MaintenanceTest, LegacyRowRunsOneVacuumAndARenewalKeepsTheFlag) {
  auto store = open();
  auto& c = store.connection();
  must(c.exec("INSERT INTO store_maintenance (id, token, vacuum) VALUES (1, 'legacy', 1)"));
  must(maintenance_token_renew(store));
  EXPECT_EQ(query_i64(c, "SELECT vacuum FROM store_maintenance"), 1);
  StatementCounter counter(c);
  must(store_maintenance_run(store));
  must(store_maintenance_run(store));
  EXPECT_EQ(counter.vacuums, 1);
  EXPECT_EQ(query_i64(c, "SELECT COUNT(*) FROM store_maintenance"), 0);
}

TEST_F(MaintenanceTest, ABusyCheckpointIsReportedLoggedAndRetriedLater) {
  auto store = open();
  auto reader = open();
  must(reader.connection().exec("BEGIN"));
  // BEGIN alone takes no snapshot; this first read does. The writes that follow land in the WAL
  // behind it, and the checkpoint cannot finish while the reader holds its older view.
  query_i64(reader.connection(), "SELECT COUNT(*) FROM meta");
  must(maintenance_token_renew(store));
  must(meta_put(store, "x", to_bytes("y")));
  // Not the five seconds of the open: the reader stays.
  must(store.connection().exec("PRAGMA busy_timeout = 0"));

  auto r = store_maintenance_run(store);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            "errore di database locale: cancellazione locale eseguita; pulizia del WAL in attesa delle altre letture");

  std::vector<LogEvent> events;
  // The sink captures the local vector by reference, so the previous one is put back before the
  // vector goes out of scope.
  auto old = log_sink_set([&](const LogEvent& e) { events.push_back(e); });
  // This variant returns nothing: the same failure comes out as a single warning that carries the
  // error text.
  maintenance_run_logged(store);
  log_sink_set(old);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, "warn");
  EXPECT_EQ(events[0].target, "qv_store::store::recupero");
  EXPECT_EQ(events[0].message, "pulizia dei residui locali differita alla prossima apertura");
  EXPECT_EQ(events[0].error, r.error().text());
  // The request outlives the failed run, and that is what makes the retry possible.
  EXPECT_EQ(query_i64(store.connection(), "SELECT COUNT(*) FROM store_maintenance"), 1);

  must(reader.connection().exec("COMMIT"));
  must(store_maintenance_run(store));
  EXPECT_EQ(query_i64(store.connection(), "SELECT COUNT(*) FROM store_maintenance"), 0);
}

TEST_F(MaintenanceTest, ARenewalDuringTheRunSurvivesIt) {
  auto store = open();
  auto other = open();
  must(maintenance_token_renew(store));
  // The other connection renews the request between the run's read and its delete.
  sqlite3_trace_v2(
      store.connection().handle(), SQLITE_TRACE_STMT,
      [](unsigned, void* ctx, void* stmt, void*) {
        std::string sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
        // The trace fires as the checkpoint statement starts, so the new token is committed after
        // the run has read the old one.
        if (sql.starts_with("PRAGMA wal_checkpoint")) (void)maintenance_token_renew(*static_cast<Store*>(ctx));
        return 0;
      },
      &other);
  must(store_maintenance_run(store));
  // The context points to the second store, which is destroyed before the first, so the trace must
  // not stay registered.
  sqlite3_trace_v2(store.connection().handle(), 0, nullptr, nullptr);
  // The run may delete only the token it read. A delete by id alone would also take the new
  // request, whose cleanup has not happened yet.
  EXPECT_EQ(query_i64(store.connection(), "SELECT COUNT(*) FROM store_maintenance"), 1);
}

TEST_F(MaintenanceTest, WipeEmptiesEveryTableButKeepsTheSchema) {
  auto store = open();
  must(scope_key_get_or_create(store, KeyScope::peer(kAddress)));
  must(meta_put(store, "identity", to_bytes("{}")));
  auto& c = store.connection();
  must(c.exec("INSERT INTO messages (peer_idx, outgoing, sealed_body, at_ms, state) VALUES ('p', 1, x'00', 1, 'in_invio');"
              "INSERT INTO senza_frame VALUES (0, 1); INSERT INTO registro_chiamate VALUES (1, 1);"
              "INSERT INTO group_votes VALUES ('g', 'u', 'w', x'00', 1); INSERT INTO recisi VALUES ('p', 1, 1, 0, x'00', NULL);"));
  must(store_wipe_all(store));
  auto tables = must(c.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"));
  std::vector<std::string> names;
  while (must(tables.step())) names.push_back(must(tables.text(0)));
  // Keeps the loop below from passing on a short or empty list. A schema step that adds or drops a
  // table has to change this number.
  EXPECT_EQ(names.size(), 34u);
  for (const auto& name : names) {
    // The verifica_radice row of meta is the one thing the wipe leaves.
    auto count = query_i64(c, "SELECT COUNT(*) FROM " + name + (name == "meta" ? " WHERE k <> 'verifica_radice'" : ""));
    EXPECT_EQ(count, 0) << name;
  }
  // The version has to survive with the tables, or the next open would apply the schema steps to
  // tables that already exist.
  EXPECT_EQ(query_i64(c, "PRAGMA user_version"), kSchemaVersion);
  EXPECT_TRUE(must(store_is_blank(store)));
  // A key left in memory could still be handed out after its slot is gone.
  EXPECT_TRUE(store.key_cache().keys.empty());
}

// The wipe takes the write lock first and waits for another writer; what that writer committed
// meanwhile is wiped with the rest.
TEST_F(MaintenanceTest, WipeWaitsForAnotherWriterAndLeavesNothingOfIt) {
  auto store = open();
  auto other = open();
  must(meta_put(store, "identity", to_bytes("{}")));
  // Starts after the setup, so the first statement recorded is the first one of the wipe.
  test::StatementLog log(store.connection());
  auto wiped = test::while_another_writes(
      store, other,
      [](Store& writer) {
        must(meta_put(writer, "liste", to_bytes("scritta nel frattempo")));
        must(scope_key_get_or_create(writer, KeyScope::peer(kAddress)));
      },
      [](Store& s) { return store_wipe_all(s); });
  ASSERT_TRUE(wiped) << wiped.error().text();
  ASSERT_FALSE(log.statements.empty());
  // Taking the write lock before reading or deleting anything means that the other writer's rows
  // are already committed when the deletes run.
  EXPECT_EQ(log.statements.front(), "BEGIN IMMEDIATE");
  auto& c = store.connection();
  EXPECT_EQ(query_i64(c, "SELECT COUNT(*) FROM meta WHERE k <> 'verifica_radice'"), 0);
  EXPECT_EQ(query_i64(c, "SELECT COUNT(*) FROM key_slots"), 0);
  EXPECT_TRUE(must(store_is_blank(store)));
}

TEST_F(MaintenanceTest, AFailureInsideTheWipeLeavesEverythingInPlace) {
  auto store = open();
  must(scope_key_get_or_create(store, KeyScope::peer(kAddress)));
  must(meta_put(store, "liste", to_bytes("l")));
  auto& c = store.connection();
  must(c.exec("INSERT INTO messages (peer_idx, outgoing, sealed_body, at_ms, state) VALUES ('p', 1, x'00', 1, 'inviato');"
              "CREATE TEMP TRIGGER rompi BEFORE DELETE ON meta BEGIN SELECT RAISE(FAIL, 'guasto'); END;"));
  auto r = store_wipe_all(store);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, StoreError::Kind::Database);
  must(c.exec("DROP TRIGGER rompi"));
  EXPECT_EQ(query_i64(c, "SELECT COUNT(*) FROM messages"), 1);
  // Two slots are what creating the one peer key left; both must return.
  EXPECT_EQ(query_i64(c, "SELECT COUNT(*) FROM key_slots"), 2);
  // A wipe that was undone must not leave a cleanup request behind either.
  EXPECT_EQ(query_i64(c, "SELECT COUNT(*) FROM store_maintenance"), 0);
  EXPECT_EQ(test::bytes_of(*must(meta_get(store, "liste"))), to_bytes("l"));
}

// What crypto-erase promises on disk: once the key is gone and the cleanup has run, neither the
// database file nor its WAL holds the erased bytes.
TEST_F(MaintenanceTest, ErasedKeyAndBlobLeaveNoBytesInTheFileOrTheWal) {
  auto store = open();
  auto key = must(scope_key_get_or_create(store, KeyScope::peer(kAddress)));
  auto idx = peer_idx_of(store, kAddress);
  auto blob = seal_blob(key.expose(), Bytes(3000, 0x5a));
  {
    auto stmt = must(store.connection().prepare("INSERT INTO drafts (peer_idx, sealed, at_ms) VALUES (?1, ?2, 1)"));
    must(stmt.bind_all(idx, blob).run());
  }
  // Copied before the erase, since the slot is the only place to read the wrapped key from.
  Bytes wrapped;
  {
    auto stmt = must(store.connection().prepare("SELECT wrapped FROM key_slots WHERE scope_idx = ?1"));
    stmt.bind(1, idx);
    must(stmt.require_row());
    wrapped = must(stmt.blob(0));
  }
  // The bytes are on disk before the erase.
  must(store.connection().exec("PRAGMA wal_checkpoint(PASSIVE)"));
  // Without this check the searches at the end could pass simply because the blob had never
  // reached the database file.
  ASSERT_TRUE(test::file_contains(db_path(), blob));

  // The key, the draft and the cleanup request change in one transaction, so a crash cannot leave
  // the key erased with no cleanup pending.
  must(in_write_transaction(store, [&](Store& s) -> Result<void> {
    QV_TRY_VOID(key_slot_delete(s, idx));
    auto stmt = s.connection().prepare("DELETE FROM drafts WHERE peer_idx = ?1");
    if (!stmt) return std::unexpected(stmt.error());
    QV_TRY_VOID(stmt->bind(1, idx).run());
    return maintenance_token_renew(s);
  }));
  maintenance_run_logged(store);

  auto wal = std::filesystem::path(db_path().string() + "-wal");
  for (const auto& file : {db_path(), wal}) {
    // The beginning and the end are searched separately, since a partly overwritten page could
    // destroy one and leave the other readable.
    EXPECT_FALSE(test::file_contains(file, ByteView(blob).subspan(0, 64))) << file;
    EXPECT_FALSE(test::file_contains(file, ByteView(blob).subspan(blob.size() - 64))) << file;
    EXPECT_FALSE(test::file_contains(file, wrapped)) << file;
  }
  // The logged run does not return its outcome, so the empty table is what shows that the cleanup
  // went through.
  EXPECT_EQ(query_i64(store.connection(), "SELECT COUNT(*) FROM store_maintenance"), 0);
}

}  // namespace
}  // namespace qv::store
