/*
 * Runs the store's schema steps over databases stopped at chosen versions and checks what is left:
 * tables, seed rows, markers in meta, sealed values and unread counts. The usual path is that
 * test::raw_database builds a file at a version, SQL puts in the rows, and migrate_schema or
 * store_open brings it up to kSchemaVersion. Where store_open follows, the raw connection is
 * closed by its scope first. The second fixture works with two files, a current store and a copy
 * laid back in the layout before the binary indexes. Some checks read the output of the sqlite3
 * command line tool.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include <fmt/format.h>

#include "contatto_di_prova.hpp"
#include "magazzino_di_prova.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/store/account/sessions.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/sealed_blob.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/conversazione.hpp"
#include "qv/store/messaggi/buste_viste.hpp"
#include "qv/store/messaggi/cronologia.hpp"
#include "righe_di_prova.hpp"

#ifndef QV_STORE_TEST_DATA
#error "QV_STORE_TEST_DATA names the folder of the golden files"
#endif

namespace qv::store {
namespace {

using test::must;
using test::query_i64;

// The pipe is read to its end and closed by pclose on return. The exit status is dropped, so the
// callers add 2>&1: a tool that fails then shows its message in the compared text.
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
  // The store was closed by its own block, so the tool opens a file that the test no longer holds.
  // The output is the schema followed by the number in user_version, so adding a step changes the
  // golden text even if no table changes.
  auto shown = run_tool("sqlite3 '" + db_path().string() + "' .schema 'PRAGMA user_version;' 2>&1");
  auto golden = test::read_file(std::filesystem::path(QV_STORE_TEST_DATA) / "schema.golden");
  EXPECT_EQ(shown, std::string(golden.begin(), golden.end()));
}

TEST_F(SchemaTest, NewDatabaseEndsAtTheLastStepWithItsSeedRowsAndNoMarkers) {
  auto c = test::raw_database(db_path(), schema_steps().size());
  EXPECT_EQ(query_i64(c, "PRAGMA user_version"), kSchemaVersion);
  EXPECT_EQ(query_i64(c, "SELECT COUNT(*) FROM store_maintenance WHERE id = 1 AND token = 'legacy' AND vacuum = 1"), 1);
  // The two checks together pin the unit: a count of seconds such as 1,700,000,000 would pass the
  // remainder test but fail the lower bound, and a clock with real milliseconds would nearly
  // always fail the first.
  auto dal = query_i64(c, "SELECT at_ms FROM buste_viste WHERE impronta = 'dal'");
  EXPECT_EQ(dal % 1000, 0);
  EXPECT_GT(dal, 1'700'000'000'000);
  // Markers are rows of meta, so an empty table means that a new database has no conversion work
  // waiting.
  EXPECT_EQ(query_i64(c, "SELECT COUNT(*) FROM meta"), 0);
}

// Markers that the later steps leave, by what an older database held.
TEST_F(SchemaTest, OlderDatabasesGetExactlyTheMarkersTheirDataAsksFor) {
  struct Case {
    // The raw database is stopped here, so the steps above this number are the ones migrate_schema
    // runs.
    std::size_t at_version;
    std::vector<std::string_view> rows;
    // Keys expected in meta afterwards, in any order.
    std::vector<std::string> markers;
  };
  // The same row can ask for different markers by age. An 'identity' at version 12 gets two, at 16
  // just profilo_da_scegliere, at 32 none: a marker is left by a step, and a database already past
  // that step does not get it.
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
      {32, {"INSERT INTO meta VALUES ('da_annunciare:00000000000000000001', x'00')"}, {"annunci_da_spostare"}},
      {32, {"INSERT INTO meta VALUES ('da_annunciare_di_gruppo:00000000000000000001', x'00')"}, {"annunci_da_spostare"}},
      {32, {"INSERT INTO meta VALUES ('identity', x'00')"}, {}},
  };
  for (const auto& c : cases) {
    // The connection of the previous pass is closed at the end of the loop body, so each case
    // starts from a file that does not exist.
    std::filesystem::remove(db_path());
    auto conn = test::raw_database(db_path(), c.at_version);
    for (auto sql : c.rows) must(conn.exec(sql));
    must(migrate_schema(conn, schema_steps()));
    EXPECT_EQ(query_i64(conn, "PRAGMA user_version"), kSchemaVersion);
    // Markers hold x'01' while the rows put in by the cases hold x'00', so this filter keeps the
    // test's own meta rows out of the result.
    auto stmt = must(conn.prepare("SELECT k FROM meta WHERE v = x'01' ORDER BY k"));
    std::vector<std::string> found;
    while (must(stmt.step())) found.push_back(must(stmt.text(0)));
    auto expected = c.markers;
    // SQLite's default text order and std::string both compare bytes, so sorting here gives the
    // order of the query.
    std::ranges::sort(expected);
    EXPECT_EQ(found, expected) << "from version " << c.at_version;
  }
}

TEST_F(SchemaTest, QueuedRowsOfOlderDatabasesAreMarkedWithoutAFrame) {
  // Message 1 is outgoing and still being sent, message 2 is already sent and message 3 is
  // incoming. The group row is outgoing and being sent, with id 1 in its own table.
  auto conn = test::raw_database(db_path(), 25);
  must(conn.exec("INSERT INTO messages (peer_idx, outgoing, sealed_body, at_ms, state) VALUES "
                 "('p', 1, x'00', 1, 'in_invio'), ('p', 1, x'00', 2, 'inviato'), ('p', 0, x'00', 3, 'in_invio');"
                 "INSERT INTO group_messages (group_id, outgoing, sealed, at_ms, state) VALUES ('g', 1, x'00', 1, 'in_invio');"));
  must(migrate_schema(conn, schema_steps()));
  EXPECT_EQ(query_i64(conn, "SELECT COUNT(*) FROM senza_frame WHERE gruppo = 0 AND riga = 1"), 1);
  EXPECT_EQ(query_i64(conn, "SELECT COUNT(*) FROM senza_frame WHERE gruppo = 1 AND riga = 1"), 1);
  // With the two rows found above, a total of 2 shows that messages 2 and 3 got no mark.
  EXPECT_EQ(query_i64(conn, "SELECT COUNT(*) FROM senza_frame"), 2);
  // The triggers follow deleted rows.
  must(conn.exec("INSERT INTO meta VALUES ('chi_c_era:1', x'00'); DELETE FROM group_messages; DELETE FROM messages;"));
  EXPECT_EQ(query_i64(conn, "SELECT COUNT(*) FROM senza_frame"), 0);
  // The key ends in the id of the deleted rows, 1, and has to go with them.
  EXPECT_EQ(query_i64(conn, "SELECT COUNT(*) FROM meta WHERE k LIKE 'chi_c_era:%'"), 0);
}

// The indexes of the rows being sent are built over what an older store already holds.
TEST_F(SchemaTest, AStoreOfThePreviousStepFindsItsRowsBeingSentThroughTheirIndexes) {
  {
    // One step short of the end, so that store_open runs just the last step over rows that are
    // already there.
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
  // Reads the first column of a query as a list of ids. A query that names an index with INDEXED
  // BY fails to prepare if that index is absent or cannot serve it, so must() also checks the
  // index itself.
  auto listed = [&](std::string_view sql) {
    auto stmt = must(c.prepare(sql));
    std::vector<std::int64_t> ids;
    while (must(stmt.step())) ids.push_back(must(stmt.i64(0)));
    return ids;
  };
  // Of ids 1 to 4, number 2 is already sent and number 3 is incoming.
  EXPECT_EQ(listed("SELECT id FROM messages INDEXED BY messages_in_invio WHERE outgoing = 1 AND state = 'in_invio'"),
            (std::vector<std::int64_t>{1, 4}));
  EXPECT_EQ(listed("SELECT id FROM group_messages INDEXED BY group_messages_in_invio "
                   "WHERE outgoing = 1 AND state = 'in_invio'"),
            (std::vector<std::int64_t>{2}));
  // The index follows the rows written after it.
  must(c.exec("UPDATE messages SET state = 'in_coda' WHERE id = 1; UPDATE messages SET state = 'in_invio' WHERE id = 2;"));
  // Id 1 left the state and drops out, id 2 entered it, id 4 was not touched.
  EXPECT_EQ(listed("SELECT id FROM messages INDEXED BY messages_in_invio WHERE outgoing = 1 AND state = 'in_invio'"),
            (std::vector<std::int64_t>{2, 4}));
  // The check compares indexes with their tables, so an entry missing from a new index would give
  // a text other than "ok".
  EXPECT_EQ(test::query_text(c, "PRAGMA integrity_check"), "ok");
}

TEST_F(SchemaTest, AFailingStepLeavesThePreviousVersionAndNothingOfItself) {
  // Starts at 3 with steps up to 5: step 4 is a real one that succeeds, step 5 is the broken one.
  // Ending at 4 rather than 3 shows that a step that succeeded stays committed when the next one
  // fails.
  auto conn = test::raw_database(db_path(), 3);
  std::vector<Migration> steps(schema_steps().begin(), schema_steps().begin() + 4);
  // The first statement works and the second names a table that does not exist, so there is
  // something to roll back when the step fails.
  steps.push_back({"rotto", "CREATE TABLE nuova (x INTEGER); INSERT INTO manca VALUES (1);", 5});
  auto r = migrate_schema(conn, steps);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, StoreError::Kind::Database);
  EXPECT_EQ(query_i64(conn, "PRAGMA user_version"), 4);
  EXPECT_EQ(query_i64(conn, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'nuova'"), 0);
  // Autocommit is off inside a transaction, so this shows that the failed step left none open on
  // the connection.
  EXPECT_TRUE(conn.autocommit());
}

TEST_F(SchemaTest, CurrentDatabaseRunsNoStep) {
  auto conn = test::raw_database(db_path(), kSchemaVersion);
  // A step at the current version would fail if it ran.
  std::vector<Migration> steps(schema_steps().begin(), schema_steps().end());
  // The replaced text goes unnoticed because a step is skipped by its version. For the same
  // reason, editing a step that databases have already run does not reach them.
  steps.back().sql = "INSERT INTO manca VALUES (1);";
  must(migrate_schema(conn, steps));
  EXPECT_EQ(query_i64(conn, "PRAGMA user_version"), kSchemaVersion);
}

TEST_F(SchemaTest, NewerDatabaseIsRefusedBeforeAnyChange) {
  {
    // 0x06 is SQLite's read-write flag together with its create flag.
    auto conn = must(Connection::open(db_path().string(), 0x06));
    // Setting user_version writes the file header and creates no object, so anything found in
    // sqlite_master at the end would have come from store_open.
    must(conn.exec(fmt::format("PRAGMA user_version = {};", kSchemaVersion + 1)));
  }
  auto r = store_open(db_path().string(), test::root_key(1));
  ASSERT_FALSE(r);
  // The version found in the file comes first, the one this code supports second.
  EXPECT_EQ(r.error(), StoreError::schema_too_new(kSchemaVersion + 1, kSchemaVersion));
  auto conn = must(Connection::open(db_path().string(), 0x06));
  EXPECT_EQ(query_i64(conn, "SELECT COUNT(*) FROM sqlite_master"), 0);
}

// Rows sealed by an older version keep their content through the steps and the open.
TEST_F(SchemaTest, OlderDatabasesOpenMigrateAndKeepTheirData) {
  for (std::size_t version : {1u, 4u, 12u, 16u, 22u, 25u, 26u}) {
    // Removing the whole folder also takes away whatever files SQLite or the store put beside the
    // database in the previous pass.
    std::filesystem::remove_all(folder_.path);
    std::filesystem::create_directories(folder_.path);
    // Made again in each pass, since store_open takes the key by move. Both values must be sealed
    // before that.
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
    // Opening the value with the same root key shows that the steps carried the sealed bytes over
    // intact.
    EXPECT_EQ(test::bytes_of(*must(meta_get(store, "liste"))), to_bytes("valore antico")) << version;
    // These two bytes are not a sealed body. The row is looked up by them, so a step that rewrote
    // message bodies would make this query find nothing.
    EXPECT_EQ(query_i64(c, "SELECT at_ms FROM messages WHERE sealed_body = x'0102'"), 77);
    // The steps leave a row here on a new database, with vacuum = 1; after store_open none
    // remains.
    EXPECT_EQ(query_i64(c, "SELECT COUNT(*) FROM store_maintenance"), 0);
    EXPECT_EQ(query_i64(c, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'registro_chiamate'"), 1);
    // Of the two messages of 'p' the incoming one counts and the outgoing one does not. The peer
    // is still found as text, because a value that is not 64 hex digits is not converted to bytes.
    EXPECT_EQ(query_i64(c, "SELECT tutti FROM non_letti WHERE peer_idx = 'p'"), 1) << version;
  }
}

// The blind indexes went from hex text to their 32 bytes at step 30.
constexpr std::size_t kPrimaDegliIndiciBinari = 29;

class IndiciBinariTest : public test::StoreTest {
 protected:
  // The current store lives beside the older file at db_path(), so that one can be copied from and
  // compared with the other.
  std::filesystem::path current_path() const { return folder_.path / "attuale.qvdb"; }

  // A store of the version before as it lay on disk: the rows a current store writes through
  // its own calls, copied into that version's tables with every index written back as hex.
  Connection previous_version_of(const std::filesystem::path& current) {
    // In this connection main is the older layout and attuale the current store, so the queries
    // below name the schema they mean.
    auto c = test::raw_database(db_path(), kPrimaDegliIndiciBinari);
    auto attach = must(c.prepare("ATTACH DATABASE ?1 AS attuale"));
    must(attach.bind(1, current.string()).run());
    std::vector<std::string> tables;
    {
      // The comparison in ORDER BY is 0 for other tables and 1 for non_letti, which puts it last;
      // rowid keeps the rest in the order of the catalogue. The names are collected first, so this
      // read is over before the copying starts.
      auto stmt = must(c.prepare("SELECT name FROM attuale.sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence'\n"
                                 "AND name IN (SELECT name FROM main.sqlite_master) ORDER BY name = 'non_letti', rowid"));
      while (must(stmt.step())) tables.push_back(must(stmt.text(0)));
    }
    // The unread counts last, over what the older triggers counted while the rows came in.
    for (const auto& table : tables) {
      std::string names, values;
      // Just the columns that both versions have are copied, because the same list names the
      // target columns and feeds the SELECT.
      auto columns = must(c.prepare("SELECT name FROM pragma_table_info(?1, 'attuale')\n"
                                    "WHERE name IN (SELECT name FROM pragma_table_info(?1, 'main'))"));
      columns.bind(1, table);
      while (must(columns.step())) {
        auto name = must(columns.text(0));
        // Indexes are recognised by column name, so a new index column under another name has to
        // be added here, or its bytes would be copied unconverted.
        bool index = name == "peer_idx" || name == "scope_idx" || name == "parent_idx" || name == "impronta";
        names += (names.empty() ? "" : ", ") + name;
        // A 32-byte index becomes 64 lower-case digits. The typeof test matters for text such as
        // the 'dal' row of buste_viste, which hex() would turn into 64616c.
        values += (values.empty() ? "" : ", ") +
                  (index ? fmt::format("CASE WHEN typeof({0}) = 'blob' THEN lower(hex({0})) ELSE {0} END", name) : name);
      }
      // The older steps have put in seed rows and their triggers may have added counts, so a
      // copied row replaces one with the same key instead of failing on it.
      must(c.exec(fmt::format("INSERT OR REPLACE INTO main.{0} ({1}) SELECT {2} FROM attuale.{0}", table, names, values)));
    }
    // The current store's file is let go here; the connection returned sees just the older one.
    must(c.exec("DETACH DATABASE attuale"));
    return c;
  }

  std::string dump() { return run_tool("sqlite3 '" + db_path().string() + "' .dump 2>&1"); }
};

// Written through the store's calls in a current store, then laid out as the previous version
// held it: each conversation is found again by its counterpart, every envelope is still seen.
TEST_F(IndiciBinariTest, AStoreOfThePreviousVersionFindsEveryRowByItsPeerAndEveryEnvelopeAsSeen) {
  const Uuid device = *Uuid::parse("00000000-0000-4000-8000-000000000001");
  const std::vector<std::string> fingerprints = {"busta 1", "busta 2", "busta 3"};
  auto current = must(store_open(current_path().string(), test::root_key(1)));
  for (std::uint8_t n : {std::uint8_t{1}, std::uint8_t{2}}) {
    const auto peer = test::address_n(n);
    const auto text = protocol::address_to_text(peer);
    must(put_contact(current, test::contact_n(n), n));
    for (int i = 0; i < 4; ++i)
      test::insert_message(current, text, {.outgoing = i % 2 == 1, .state = i % 2 ? "inviato" : "ricevuto",
                                           .at_ms = 100 * (i + 1), .uid = fmt::format("u{}-{}", n, i)});
    // Incoming messages lie at 100 and 300. Peer 1 has read up to 100 and peer 2 up to 200, so for
    // both just the one at 300 is unread, which is the count of 1 checked below.
    must(advance_read_position(current, peer, 100 * n));
    must(set_draft(current, peer, fmt::format("bozza {}", n), 7));
    must(session_put(current, peer, device, as_bytes(fmt::format("sessione {}", n)), 8));
    must(put_reaction(current, peer, fmt::format("u{}-0", n), as_bytes("anna"), "👍", 9));
    must(add_read_marks(current, peer, std::vector<std::string>{fmt::format("u{}-1", n)}, 10));
  }
  for (const auto& f : fingerprints) must(busta_vista_record(current, f, 50, 60));
  {
    // Rows were deleted after the newest one: their ids are not given again.
    auto previous = previous_version_of(current_path());
    // The eight messages end far below 1000. If rebuilding the table lost this counter, the next
    // id would follow the highest row instead of being the 1001 expected at the end.
    must(previous.exec("UPDATE sqlite_sequence SET seq = 1000 WHERE name = 'messages'"));
  }

  auto store = open();
  auto& c = store.connection();
  EXPECT_EQ(query_i64(c, "PRAGMA user_version"), kSchemaVersion);
  EXPECT_EQ(test::query_text(c, "PRAGMA integrity_check"), "ok");
  for (std::uint8_t n : {std::uint8_t{1}, std::uint8_t{2}}) {
    SCOPED_TRACE(n);
    const auto peer = test::address_n(n);
    EXPECT_EQ(must(list_messages_page(store, peer, 100)), must(list_messages_page(current, peer, 100)));
    EXPECT_EQ(must(list_messages_page(store, peer, 100)).size(), 4u);
    EXPECT_EQ(must(count_unread(store, peer, false)), 1);
    for (bool calls : {false, true}) EXPECT_EQ(must(count_unread(store, peer, calls)), must(count_unread(current, peer, calls)));
    EXPECT_EQ(must(read_marks_of_peer(store, peer)), must(read_marks_of_peer(current, peer)));
    EXPECT_EQ(must(reactions_of_message(store, peer, fmt::format("u{}-0", n))).size(), 1u);
    EXPECT_EQ(test::bytes_of(*must(session_get(store, peer, device))), to_bytes(fmt::format("sessione {}", n)));
  }
  EXPECT_EQ(must(list_contacts(store)), must(list_contacts(current)));
  EXPECT_EQ(must(list_drafts(store)).size(), 2u);
  for (const auto& f : fingerprints) EXPECT_TRUE(must(busta_vista_seen(store, f))) << f;
  // An envelope that was not recorded must still be unknown, or the checks above would pass for a
  // lookup that answers yes to everything.
  EXPECT_FALSE(must(busta_vista_seen(store, "busta 4")));
  EXPECT_EQ(must(buste_viste_predates(store, 1)), must(buste_viste_predates(current, 1)));

  // The tables, indexes, triggers and view are those of a store made new.
  auto schema = [](Connection& conn) {
    // Sorting by name hides the order of creation, which differs once tables are made again. The
    // sql column is NULL for the indexes SQLite makes by itself, hence the optional read.
    auto stmt = must(conn.prepare("SELECT type, name, sql FROM sqlite_master WHERE name <> 'sqlite_sequence' ORDER BY name"));
    std::vector<std::string> out;
    while (must(stmt.step())) out.push_back(must(stmt.text(0)) + " " + must(stmt.text(1)) + " " + must(stmt.opt_text(2)).value_or(""));
    return out;
  };
  // The stored CREATE texts are compared as they are, so a difference in spacing or quoting fails
  // too.
  EXPECT_EQ(schema(c), schema(current.connection()));
  // The rebuilt triggers count a row that comes after.
  const auto before = must(count_unread(store, test::address_n(1), false));
  auto id = test::insert_message(store, protocol::address_to_text(test::address_n(1)),
                                 {.outgoing = false, .state = "ricevuto", .at_ms = 900, .uid = "nuovo"});
  EXPECT_EQ(must(count_unread(store, test::address_n(1), false)), before + 1);
  EXPECT_EQ(id, 1001);
}

// Only the hex the store wrote (64 lower-case digits) is an index; any other value was not one
// and stays as it was.
TEST_F(IndiciBinariTest, OnlyTheStoresOwnHexBecomesBytes) {
  // Sixty digits and four more make 64, and the tail holds 0, 9 and f, the ends of the accepted
  // ranges.
  const std::string lower = std::string(60, 'a') + "09bf";
  struct Case {
    std::string_view name;
    // An SQL expression pasted into the INSERT, so that a case can give text or a blob.
    std::string value_sql;
    std::string_view expected_type;
    // What hex() gives for the stored value. For text left alone that is the hex of its
    // characters: 'p' reads back as 70.
    std::string expected_hex;
  };
  const std::vector<Case> cases = {
      {"the store's hex", "'" + lower + "'", "blob", lower},
      {"upper-case hex", "upper('" + lower + "')", "text", to_hex(as_bytes(std::string(60, 'A') + "09BF"))},
      {"one digit short", "'" + lower.substr(1) + "'", "text", to_hex(as_bytes(lower.substr(1)))},
      {"not hex", "'p'", "text", "70"},
      {"already bytes", "x'" + std::string(64, 'b') + "'", "blob", std::string(64, 'b')},
  };
  {
    auto c = test::raw_database(db_path(), kPrimaDegliIndiciBinari);
    for (const auto& t : cases)
      must(c.exec(fmt::format("INSERT INTO messages (peer_idx, outgoing, sealed_body, at_ms, state) VALUES ({}, 0, x'00', 1, 'ricevuto')",
                              t.value_sql)));
    must(migrate_schema(c, schema_steps()));
  }
  auto c = test::raw_database(db_path(), schema_steps().size());
  // Ids follow the order of insertion, so row and case stay paired in the loop.
  auto stmt = must(c.prepare("SELECT typeof(peer_idx), lower(hex(peer_idx)) FROM messages ORDER BY id"));
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    ASSERT_TRUE(must(stmt.step()));
    EXPECT_EQ(must(stmt.text(0)), t.expected_type);
    EXPECT_EQ(must(stmt.text(1)), t.expected_hex);
  }
}

// A failure after most tables were made again (two spellings of one index in the last table)
// rolls the whole step back: the file holds what it held, at the previous version.
TEST_F(IndiciBinariTest, AConversionThatFailsMidwayLeavesTheOldFileAsItWas) {
  {
    auto current = must(store_open(current_path().string(), test::root_key(1)));
    test::insert_message(current, protocol::address_to_text(test::address_n(1)), {.outgoing = false, .state = "ricevuto"});
    must(busta_vista_record(current, "busta", 50, 60));
  }
  {
    auto c = previous_version_of(current_path());
    // The text and the blob are different keys in the old table, but the 64 digits convert to the
    // same 32 bytes, so the two rows collide when the table is made again.
    must(c.exec(fmt::format("INSERT INTO non_letti VALUES ('{0}', 1, 1), (x'{0}', 1, 1)", std::string(64, 'a'))));
  }
  const auto before = dump();
  // Without this, two equal error messages from the tool would pass as two equal dumps.
  ASSERT_NE(before.find("CREATE TABLE messages"), std::string::npos);
  auto r = store_open(db_path().string(), test::root_key(1));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, StoreError::Kind::Database);
  EXPECT_EQ(dump(), before);
  // Read-write without the create flag: a missing file is an error here rather than a new empty
  // database.
  auto c = must(Connection::open(db_path().string(), 0x02));
  EXPECT_EQ(query_i64(c, "PRAGMA user_version"), static_cast<std::int64_t>(kPrimaDegliIndiciBinari));
}

}  // namespace
}  // namespace qv::store
