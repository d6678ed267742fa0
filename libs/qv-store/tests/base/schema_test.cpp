#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include <fmt/format.h>

#include "magazzino_di_prova.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/sealed_blob.hpp"

#ifndef QV_STORE_TEST_DATA
#error "QV_STORE_TEST_DATA names the folder of the golden files"
#endif

namespace qv::store {
namespace {

using test::must;
using test::query_i64;

std::string run_tool(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  char buffer[4096];
  while (auto n = std::fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
  return out;
}

class SchemaTest : public test::StoreTest {};

TEST_F(SchemaTest, FreshDatabaseMatchesTheGoldenSchemaAsTheSqliteToolShowsIt) {
  { auto store = open(); }
  auto shown = run_tool("sqlite3 '" + db_path().string() + "' .schema 'PRAGMA user_version;' 2>&1");
  auto golden = test::read_file(std::filesystem::path(QV_STORE_TEST_DATA) / "schema.golden");
  EXPECT_EQ(shown, std::string(golden.begin(), golden.end()));
}

TEST_F(SchemaTest, NewDatabaseEndsAtTheLastStepWithItsSeedRowsAndNoMarkers) {
  auto c = test::raw_database(db_path(), schema_steps().size());
  EXPECT_EQ(query_i64(c, "PRAGMA user_version"), kSchemaVersion);
  EXPECT_EQ(query_i64(c, "SELECT COUNT(*) FROM store_maintenance WHERE id = 1 AND token = 'legacy' AND vacuum = 1"), 1);
  auto dal = query_i64(c, "SELECT at_ms FROM buste_viste WHERE impronta = 'dal'");
  EXPECT_EQ(dal % 1000, 0);
  EXPECT_GT(dal, 1'700'000'000'000);
  EXPECT_EQ(query_i64(c, "SELECT COUNT(*) FROM meta"), 0);
}

// Markers that the later steps leave, by what an older database held.
TEST_F(SchemaTest, OlderDatabasesGetExactlyTheMarkersTheirDataAsksFor) {
  struct Case {
    std::size_t at_version;
    std::vector<std::string_view> rows;
    std::vector<std::string> markers;
  };
  const std::vector<Case> cases = {
      {12,
       {"INSERT INTO reactions VALUES ('p', 'u', 'w', x'00', 1)",
        "INSERT INTO contacts VALUES ('p', x'00', 1)"},
       {"chi_da_indicizzare", "segnaposto_da_allargare"}},
      {16, {"INSERT INTO meta VALUES ('identity', x'00')"}, {"profilo_da_scegliere"}},
      {12, {"INSERT INTO meta VALUES ('identity', x'00')"}, {"chiave_account_da_impegnare", "profilo_da_scegliere"}},
      {18, {"INSERT INTO group_drafts VALUES ('g', x'00', 1)"}, {"gruppi_da_risigillare"}},
      {12, {}, {}},
      {28, {"INSERT INTO messages (peer_idx, outgoing, sealed_body, at_ms, state) VALUES ('p', 0, x'00', 1, 'ricevuto')"},
       {"uid_da_indicizzare"}},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(db_path());
    auto conn = test::raw_database(db_path(), c.at_version);
    for (auto sql : c.rows) must(conn.exec(sql));
    must(migrate_schema(conn, schema_steps()));
    EXPECT_EQ(query_i64(conn, "PRAGMA user_version"), kSchemaVersion);
    auto stmt = must(conn.prepare("SELECT k FROM meta WHERE v = x'01' ORDER BY k"));
    std::vector<std::string> found;
    while (must(stmt.step())) found.push_back(must(stmt.text(0)));
    auto expected = c.markers;
    std::ranges::sort(expected);
    EXPECT_EQ(found, expected) << "from version " << c.at_version;
  }
}

TEST_F(SchemaTest, QueuedRowsOfOlderDatabasesAreMarkedWithoutAFrame) {
  auto conn = test::raw_database(db_path(), 25);
  must(conn.exec("INSERT INTO messages (peer_idx, outgoing, sealed_body, at_ms, state) VALUES "
                 "('p', 1, x'00', 1, 'in_invio'), ('p', 1, x'00', 2, 'inviato'), ('p', 0, x'00', 3, 'in_invio');"
                 "INSERT INTO group_messages (group_id, outgoing, sealed, at_ms, state) VALUES ('g', 1, x'00', 1, 'in_invio');"));
  must(migrate_schema(conn, schema_steps()));
  EXPECT_EQ(query_i64(conn, "SELECT COUNT(*) FROM senza_frame WHERE gruppo = 0 AND riga = 1"), 1);
  EXPECT_EQ(query_i64(conn, "SELECT COUNT(*) FROM senza_frame WHERE gruppo = 1 AND riga = 1"), 1);
  EXPECT_EQ(query_i64(conn, "SELECT COUNT(*) FROM senza_frame"), 2);
  // The triggers follow deleted rows.
  must(conn.exec("INSERT INTO meta VALUES ('chi_c_era:1', x'00'); DELETE FROM group_messages; DELETE FROM messages;"));
  EXPECT_EQ(query_i64(conn, "SELECT COUNT(*) FROM senza_frame"), 0);
  EXPECT_EQ(query_i64(conn, "SELECT COUNT(*) FROM meta WHERE k LIKE 'chi_c_era:%'"), 0);
}

// The indexes of the rows being sent are built over what an older store already holds.
TEST_F(SchemaTest, AStoreOfThePreviousStepFindsItsRowsBeingSentThroughTheirIndexes) {
  {
    auto conn = test::raw_database(db_path(), schema_steps().size() - 1);
    must(conn.exec("INSERT INTO messages (peer_idx, outgoing, sealed_body, at_ms, state) VALUES "
                   "('p', 1, x'00', 1, 'in_invio'), ('p', 1, x'00', 2, 'inviato'), ('p', 0, x'00', 3, 'in_invio'), "
                   "('p', 1, x'00', 4, 'in_invio');"
                   "INSERT INTO group_messages (group_id, outgoing, sealed, at_ms, state) VALUES "
                   "('g', 1, x'00', 1, 'in_coda'), ('g', 1, x'00', 2, 'in_invio');"));
  }
  auto store = must(store_open(db_path().string(), test::root_key(1)));
  auto& c = store.connection();
  EXPECT_EQ(query_i64(c, "PRAGMA user_version"), kSchemaVersion);
  auto listed = [&](std::string_view sql) {
    auto stmt = must(c.prepare(sql));
    std::vector<std::int64_t> ids;
    while (must(stmt.step())) ids.push_back(must(stmt.i64(0)));
    return ids;
  };
  EXPECT_EQ(listed("SELECT id FROM messages INDEXED BY messages_in_invio WHERE outgoing = 1 AND state = 'in_invio'"),
            (std::vector<std::int64_t>{1, 4}));
  EXPECT_EQ(listed("SELECT id FROM group_messages INDEXED BY group_messages_in_invio "
                   "WHERE outgoing = 1 AND state = 'in_invio'"),
            (std::vector<std::int64_t>{2}));
  // The index follows the rows written after it.
  must(c.exec("UPDATE messages SET state = 'in_coda' WHERE id = 1; UPDATE messages SET state = 'in_invio' WHERE id = 2;"));
  EXPECT_EQ(listed("SELECT id FROM messages INDEXED BY messages_in_invio WHERE outgoing = 1 AND state = 'in_invio'"),
            (std::vector<std::int64_t>{2, 4}));
  EXPECT_EQ(test::query_text(c, "PRAGMA integrity_check"), "ok");
}

TEST_F(SchemaTest, AFailingStepLeavesThePreviousVersionAndNothingOfItself) {
  auto conn = test::raw_database(db_path(), 3);
  std::vector<Migration> steps(schema_steps().begin(), schema_steps().begin() + 4);
  steps.push_back({"rotto", "CREATE TABLE nuova (x INTEGER); INSERT INTO manca VALUES (1);", 5});
  auto r = migrate_schema(conn, steps);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, StoreError::Kind::Database);
  EXPECT_EQ(query_i64(conn, "PRAGMA user_version"), 4);
  EXPECT_EQ(query_i64(conn, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'nuova'"), 0);
  EXPECT_TRUE(conn.autocommit());
}

TEST_F(SchemaTest, CurrentDatabaseRunsNoStep) {
  auto conn = test::raw_database(db_path(), kSchemaVersion);
  // A step at the current version would fail if it ran.
  std::vector<Migration> steps(schema_steps().begin(), schema_steps().end());
  steps.back().sql = "INSERT INTO manca VALUES (1);";
  must(migrate_schema(conn, steps));
  EXPECT_EQ(query_i64(conn, "PRAGMA user_version"), kSchemaVersion);
}

TEST_F(SchemaTest, NewerDatabaseIsRefusedBeforeAnyChange) {
  {
    auto conn = must(Connection::open(db_path().string(), 0x06));
    must(conn.exec(fmt::format("PRAGMA user_version = {};", kSchemaVersion + 1)));
  }
  auto r = store_open(db_path().string(), test::root_key(1));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), StoreError::schema_too_new(kSchemaVersion + 1, kSchemaVersion));
  auto conn = must(Connection::open(db_path().string(), 0x06));
  EXPECT_EQ(query_i64(conn, "SELECT COUNT(*) FROM sqlite_master"), 0);
}

// Rows sealed by an older version keep their content through the steps and the open.
TEST_F(SchemaTest, OlderDatabasesOpenMigrateAndKeepTheirData) {
  for (std::size_t version : {1u, 4u, 12u, 16u, 22u, 25u, 26u}) {
    std::filesystem::remove_all(folder_.path);
    std::filesystem::create_directories(folder_.path);
    auto key = test::root_key(9);
    auto sealed_meta = seal_blob(key.expose(), to_bytes("valore antico"));
    auto sealed_secret = seal_blob(key.expose(), to_bytes("segreto"));
    {
      auto conn = test::raw_database(db_path(), version);
      auto ins = must(conn.prepare("INSERT INTO meta (k, v) VALUES ('liste', ?1)"));
      must(ins.bind(1, sealed_meta).run());
      auto pk = must(conn.prepare("INSERT INTO prekey_secrets (kind, prekey_id, sealed) VALUES ('signed', 1, ?1)"));
      must(pk.bind(1, sealed_secret).run());
      must(conn.exec("INSERT INTO messages (peer_idx, outgoing, sealed_body, at_ms, state) "
                     "VALUES ('p', 1, x'0102', 77, 'inviato'), ('p', 0, x'03', 78, 'ricevuto');"));
    }
    auto store = must(store_open(db_path().string(), std::move(key)));
    auto& c = store.connection();
    EXPECT_EQ(query_i64(c, "PRAGMA user_version"), kSchemaVersion);
    EXPECT_EQ(test::bytes_of(*must(meta_get(store, "liste"))), to_bytes("valore antico")) << version;
    EXPECT_EQ(query_i64(c, "SELECT at_ms FROM messages WHERE sealed_body = x'0102'"), 77);
    EXPECT_EQ(query_i64(c, "SELECT COUNT(*) FROM store_maintenance"), 0);
    EXPECT_EQ(query_i64(c, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'registro_chiamate'"), 1);
    EXPECT_EQ(query_i64(c, "SELECT tutti FROM non_letti WHERE peer_idx = 'p'"), 1) << version;
  }
}

}  // namespace
}  // namespace qv::store
