/*
 * Checks the sealed entries of the meta table and the transactions that the store's writes run in.
 * Values go in through meta_put and come back through meta_get, while raw SQL plants rows or looks
 * at what was really stored. The transaction tests follow the rows and the key cache together: a
 * rollback has to drop keys whose slots were never committed, and a commit may keep them until
 * another connection writes. The synchronous level is compared with what SQLite itself reports,
 * because commits that do not wait for the disk lower it for a while and must put it back.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>
#include <utility>

#include "magazzino_di_prova.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/recupero.hpp"
#include "qv/store/base/sealed_blob.hpp"

namespace qv::store {
namespace {

using test::bytes_of;
using test::must;
using test::query_i64;
using test::query_text;

class MetaTest : public test::StoreTest {};

TEST_F(MetaTest, GetPutAndDelete) {
  auto store = open();
  EXPECT_EQ(must(meta_get(store, "nulla")), std::nullopt);
  must(meta_put(store, "k", to_bytes("uno")));
  must(meta_put(store, "k", to_bytes("due")));
  EXPECT_EQ(bytes_of(*must(meta_get(store, "k"))), to_bytes("due"));
  // The second put replaced the row and did not add another.
  EXPECT_EQ(query_i64(store.connection(), "SELECT COUNT(*) FROM meta WHERE k = 'k'"), 1);
  must(meta_delete(store, "k"));
  // Deleting an entry that is already gone is not an error.
  must(meta_delete(store, "k"));
  EXPECT_EQ(must(meta_get(store, "k")), std::nullopt);
}

TEST_F(MetaTest, AValueSealedUnderAnotherKeyIsCannotOpen) {
  auto store = open();
  // Raw SQL goes around meta_put, which would have sealed the value under this store's own key.
  auto stmt = must(store.connection().prepare("INSERT INTO meta (k, v) VALUES ('x', ?1)"));
  must(stmt.bind(1, seal_blob(test::root_key(2).expose(), to_bytes("altrui"))).run());
  // A value that is present but does not open is an error, distinct from the empty answer for an
  // absent entry.
  EXPECT_EQ(meta_get(store, "x").error().kind, StoreError::Kind::CannotOpen);
}

TEST_F(MetaTest, ListeAndKtAlarm) {
  auto store = open();
  // Putting nothing means removing the entry, and it succeeds even when there is none.
  must(liste_put(store, std::nullopt));
  EXPECT_EQ(must(meta_get(store, "liste")), std::nullopt);
  Bytes lists = to_bytes("[1,2]");
  must(liste_put(store, ByteView(lists)));
  EXPECT_EQ(bytes_of(*must(meta_get(store, "liste"))), lists);
  must(liste_put(store, std::nullopt));
  EXPECT_EQ(must(meta_get(store, "liste")), std::nullopt);

  EXPECT_EQ(must(kt_alarm_get(store)), std::nullopt);
  // Without any row the answer is still no alarm, not an error.
  must(store.connection().exec("DELETE FROM meta WHERE k = 'kt_alarm'"));
  EXPECT_EQ(must(kt_alarm_get(store)), std::nullopt);
}

TEST_F(MetaTest, AnAlarmAnOlderVersionKeptInClearIsSealedAtItsFirstRead) {
  constexpr std::string_view kAlarm = "radice diversa: è così";
  {
    auto store = open();
    auto stmt = must(store.connection().prepare("INSERT OR IGNORE INTO meta (k, v) VALUES ('kt_alarm', ?1)"));
    // Bound as text, which is how the read tells an alarm in clear from a sealed one; the typeof
    // check below sees the row turned into a blob by that first read.
    must(stmt.bind(1, kAlarm).run());
    EXPECT_EQ(must(kt_alarm_get(store)), kAlarm);
    EXPECT_EQ(query_text(store.connection(), "SELECT typeof(v) FROM meta WHERE k = 'kt_alarm'"), "blob");
    EXPECT_EQ(must(kt_alarm_get(store)), kAlarm);
  }
  auto store = open();
  EXPECT_EQ(must(kt_alarm_get(store)), kAlarm);
  // Rewriting a row need not overwrite its old bytes in the database file, so the clear text is
  // searched for only after a maintenance run.
  must(maintenance_token_renew(store));
  must(store_maintenance_run(store));
  EXPECT_FALSE(test::file_contains(db_path(), as_bytes(kAlarm)));
}

TEST_F(MetaTest, BlankStore) {
  auto store = open();
  EXPECT_TRUE(must(store_is_blank(store)));
  must(store.connection().exec(
      "INSERT INTO messages (peer_idx, outgoing, sealed_body, at_ms, state) VALUES ('p', 0, x'00', 1, 'inviato')"));
  EXPECT_FALSE(must(store_is_blank(store)));
  must(store.connection().exec("DELETE FROM messages"));
  // The messages are gone by now, so this entry alone is what makes the store no longer blank.
  must(meta_put(store, "identity", to_bytes("{}")));
  EXPECT_FALSE(must(store_is_blank(store)));
}

TEST_F(MetaTest, AFailingBodyLeavesTheDatabaseAsBeforeAndTheCacheEmpty) {
  auto store = open();
  must(meta_put(store, "a", to_bytes("prima")));
  // Both writes succeed before the body returns its error, so there is a changed row and a new key
  // slot to undo.
  auto r = in_write_transaction(store, [](Store& s) -> Result<void> {
    QV_TRY_VOID(meta_put(s, "a", to_bytes("dopo")));
    QV_TRY_VOID(scope_key_get_or_create(s, scope_gruppo("g")));
    return std::unexpected(StoreError(StoreError::Kind::InvalidValue));
  });
  EXPECT_EQ(r.error().kind, StoreError::Kind::InvalidValue);
  EXPECT_TRUE(store.connection().autocommit());
  // The key created in the body has lost its slot to the rollback; served from the cache, it would
  // seal data that nobody could open after a restart.
  EXPECT_TRUE(store.key_cache().keys.empty());
  EXPECT_EQ(bytes_of(*must(meta_get(store, "a"))), to_bytes("prima"));
  EXPECT_EQ(query_i64(store.connection(), "SELECT COUNT(*) FROM key_slots"), 0);
}

// The level as SQLite holds it, read by a statement of its own rather than the connection's.
std::int64_t synchronous_held(Connection& connection) {
  // The level is SQLite's number: 0 is OFF, 1 NORMAL, 2 FULL and 3 EXTRA.
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(connection.handle(), "PRAGMA synchronous", -1, &stmt, nullptr);
  sqlite3_step(stmt);
  // Read before the finalize, which ends the statement and its row.
  const std::int64_t level = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  return level;
}

// A send makes several commits that do not wait for the disk: none of them parses a statement
// again, and each lowers the level for its commit only.
TEST_F(MetaTest, ACommitThatDoesNotWaitForTheDiskParsesNoStatementAgain) {
  auto store = open();
  auto& connection = store.connection();
  auto commit = [&] {
    must(in_write_transaction_unsynced(store, [&](Store& s) -> Result<void> {
      // SQLite refuses to change this level inside a transaction, so it has to be lowered before
      // the transaction begins and raised again after it ends.
      EXPECT_EQ(synchronous_held(connection), 1);
      return meta_put(s, "a", to_bytes("x"));
    }));
  };
  // The first commit may parse statements that later ones reuse, so the count is taken after it.
  commit();
  const int before = test::statements_parsed_again(connection);
  for (int i = 0; i < 3; ++i) commit();
  EXPECT_EQ(test::statements_parsed_again(connection), before);
  EXPECT_EQ(synchronous_held(connection), 2);
}

// The level the connection answers is the one SQLite holds, however it was last set.
TEST_F(MetaTest, TheSynchronousLevelIsTheOneHeld) {
  auto store = open();
  auto& connection = store.connection();
  // The cases share one connection and each starts from the level the last one left: 1, 3, 0, 2,
  // and then still 2, because the final change to 0 is refused.
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"set to NORMAL", [&] { must(pragma_synchronous_set(connection, 1)); }},
      {"set to EXTRA", [&] { must(pragma_synchronous_set(connection, 3)); }},
      {"set in a batch", [&] { must(connection.exec("PRAGMA synchronous = OFF; PRAGMA foreign_keys = ON;")); }},
      {"set by name", [&] { must(connection.exec("PRAGMA synchronous = FULL")); }},
      {"refused inside a transaction", [&] {
         must(connection.exec("BEGIN"));
         EXPECT_FALSE(pragma_synchronous_set(connection, 0));
         must(connection.exec("COMMIT"));
       }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    (void)must(pragma_synchronous_get(connection));
    // The connection has just answered once, so a level it remembered from before the change would
    // show up as a wrong answer below.
    change();
    EXPECT_EQ(must(pragma_synchronous_get(connection)), synchronous_held(connection));
  }
}

// Every received message is one transaction: the keys it opened stay at hand for the next,
// until another connection commits.
TEST_F(MetaTest, ACommittedTransactionKeepsTheKeysItOpened) {
  auto store = open();
  const auto key = must(scope_key_get_or_create(store, scope_gruppo("g")));
  for (int i = 0; i < 2; ++i) {
    auto read = in_write_transaction(store, [](Store& s) { return scope_key_get(s, scope_gruppo("g")); });
    EXPECT_EQ(*must(std::move(read)), key);
    // Still one entry after the commit: unlike a rollback, a commit leaves the cache as it is.
    EXPECT_EQ(store.key_cache().keys.size(), 1u) << i;
  }
  // Served from the cache: the slot's bytes are not read again.
  must(store.connection().exec("UPDATE key_slots SET wrapped = x'00'"));
  auto again = in_write_transaction(store, [](Store& s) { return scope_key_get(s, scope_gruppo("g")); });
  EXPECT_EQ(*must(std::move(again)), key);
  {
    auto other = open();
    // This writes an unrelated entry and not the key's slot; a commit from another connection
    // empties the cache whatever it changed.
    must(meta_put(other, "b", to_bytes("altro")));
  }
  // With the cache emptied, the slot is read again, and its spoiled byte no longer unwraps.
  EXPECT_EQ(scope_key_get(store, scope_gruppo("g")).error().kind, StoreError::Kind::CannotOpen);
}

TEST_F(MetaTest, AJoiningOperationNeitherCommitsNorRollsBackTheCallersTransaction) {
  auto store = open();
  // Plays the caller who already holds a transaction, which the joining calls must use as it is.
  must(store.connection().exec("BEGIN IMMEDIATE"));
  must(joining_write_transaction(store, [](Store& s) { return meta_put(s, "a", to_bytes("1")); }));
  EXPECT_FALSE(store.connection().autocommit());
  auto failed = joining_write_transaction(
      store, [](Store&) -> Result<void> { return std::unexpected(StoreError(StoreError::Kind::InvalidValue)); });
  EXPECT_FALSE(failed);
  // The failure is only reported; whether to roll back stays with the caller, whose transaction is
  // still open.
  EXPECT_FALSE(store.connection().autocommit());
  must(store.connection().exec("ROLLBACK"));
  // The joined write disappears with the caller's rollback, so it had not been committed by
  // itself.
  EXPECT_EQ(must(meta_get(store, "a")), std::nullopt);
}

// Several devices' seals share one transaction: a step taken back loses only its own writes, and
// a key it created, never stored, is not served from the cache afterwards.
TEST_F(MetaTest, AStepTakenBackLeavesTheTransactionsOtherStepsToCommit) {
  auto store = open();
  must(detail::transaction_begin_immediate(store));
  must(detail::savepoint_begin(store));
  must(meta_put(store, "prima", to_bytes("1")));
  // True keeps the step's writes, though they reach the database for good only when the outer
  // transaction commits.
  must(detail::savepoint_finish(store, true));
  must(detail::savepoint_begin(store));
  must(meta_put(store, "tolta", to_bytes("2")));
  must(scope_key_get_or_create(store, scope_gruppo("g")));
  // False undoes what was written since the savepoint began: the entry "tolta" and the gruppo's
  // new slot, but not "prima".
  must(detail::savepoint_finish(store, false));
  EXPECT_TRUE(store.key_cache().keys.empty());
  EXPECT_FALSE(store.connection().autocommit());
  must(detail::savepoint_begin(store));
  must(meta_put(store, "dopo", to_bytes("3")));
  must(detail::savepoint_finish(store, true));
  must(detail::transaction_finish(store, true));
  EXPECT_EQ(bytes_of(*must(meta_get(store, "prima"))), to_bytes("1"));
  EXPECT_EQ(must(meta_get(store, "tolta")), std::nullopt);
  EXPECT_EQ(bytes_of(*must(meta_get(store, "dopo"))), to_bytes("3"));
  EXPECT_EQ(query_i64(store.connection(), "SELECT COUNT(*) FROM key_slots"), 0);
}

TEST_F(MetaTest, FamilyListingsAreInKeyOrder) {
  auto store = open();
  for (auto k : {"fam:2", "fam:1", "altro", "fam:10"}) must(meta_put(store, k, to_bytes("v")));
  // The order is that of text, not of numbers: "fam:10" comes before "fam:2" because '1' sorts
  // before '2'. "altro" lacks the prefix and is left out.
  EXPECT_EQ(must(meta_keys_with_prefix(store, "fam:")), (std::vector<std::string>{"fam:1", "fam:10", "fam:2"}));
}

}  // namespace
}  // namespace qv::store
