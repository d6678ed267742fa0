/*
 * Verifies that group_forget_local removes everything a store holds for one group and leaves the
 * other groups alone. The key slot, the rows in six tables, the meta records and the calls in the
 * register go in a single transaction, together with purges supplied by the caller. The store is a
 * file on disk, because the tests search its bytes for remains and open a second connection to
 * compete for the write lock. If a purge fails or the lock cannot be had, the group must stay
 * complete and readable.
 */
#include "qv/store/gruppi/oblio_di_gruppo.hpp"

#include "altro_scrittore.hpp"
#include "magazzino_di_prova.hpp"
#include "qv/store/account/chiamate_e_richieste.hpp"
#include "qv/store/gruppi/gruppi.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/gruppi/messaggi_di_gruppo.hpp"
#include "qv/store/gruppi/bozze_di_gruppo.hpp"
#include "qv/store/gruppi/reazioni_di_gruppo.hpp"
#include "qv/store/messaggi/registro_chiamate.hpp"

namespace qv::store {
namespace {

using test::must;

class OblioDiGruppoTest : public test::StoreTest {
 protected:
  // Leaves one row in each of the six tables that rows_of counts, so a filled group counts 6, plus
  // records kept elsewhere: three meta entries and one call. The message is outgoing and
  // "in_invio", which also adds a mark in senza_frame.
  void fill_group(Store& store, std::string_view group, std::string_view marker) {
    must(group_put(store, group, as_bytes(marker), 1));
    must(group_message_insert(store, {std::string(group), true, std::string(marker), 2, "in_invio"}));
    must(group_reaction_put(store, group, "m", "anna", "👍", 3));
    must(group_vote_put(store, group, "m", "anna", as_bytes(marker), 3));
    must(group_draft_put(store, group, marker, 4));
    must(group_timer_put(store, group, 60, 5));
    must(meta_put(store, richiesta_gruppo_key(group), as_bytes("1\nx")));
    // The two entries are keyed by different indexes of the same group id, peer_idx_of here and
    // gruppo_idx_of below. The forgetting has to compute both, or one of them would stay.
    must(meta_put(store, "sfondo:" + peer_idx_of(store, group).hex(), as_bytes("s")));
    must(meta_put(store, "conferme_lettura:" + gruppo_idx_of(store, group).hex(), as_bytes("c")));
    // The register is loaded and saved as a whole, so a second group has to be added to what is
    // already there; saving a new register would lose the first group's call.
    auto calls = must(call_register_group_load(store));
    calls.voci.push_back({calls.prossimo++, std::string(group), "call", 1, true, std::nullopt, false, false, true});
    must(call_register_group_save(store, calls));
  }

  std::int64_t rows_of(Store& store, std::string_view group) {
    std::int64_t total = 0;
    for (auto table : {"groups", "group_messages", "group_reactions", "group_votes", "group_drafts", "group_timers"}) {
      // A table name cannot be a bound parameter in SQL, so it is formatted in from the fixed list
      // above, while the group id is bound.
      auto stmt = must(store.connection().prepare(fmt::format("SELECT COUNT(*) FROM {} WHERE group_id = ?1", table)));
      stmt.bind(1, group);
      must(stmt.require_row());
      total += must(stmt.i64(0));
    }
    return total;
  }
};

TEST_F(OblioDiGruppoTest, KeyRowsAndRecordsGoAndNothingStaysReadable) {
  Bytes key_bytes;
  Bytes wrapped_key;
  Bytes sealed_row;
  {
    auto store = open();
    fill_group(store, "a", "GRUPPO-A-SEGRETO");
    fill_group(store, "b", "GRUPPO-B");
    must(meta_put(store, "sfondo", as_bytes("predefinito")));
    must(meta_put(store, "chi_c_era:1", as_bytes("x")));
    auto key = must(group_scope_key_get(store, "a"));
    ASSERT_TRUE(key);
    // Copied out because the key object and the store end with this block, and the bytes are
    // compared with the new key after reopening.
    key_bytes.assign(key->expose().begin(), key->expose().end());
    auto group_a_idx = gruppo_idx_of(store, "a");
    {
      auto stmt = must(store.connection().prepare("SELECT wrapped FROM key_slots WHERE scope_idx = ?1"));
      stmt.bind(1, group_a_idx);
      must(stmt.require_row());
      // Both byte strings searched for in the file have to be read before the forgetting, since
      // afterwards there is nothing left to read them from.
      wrapped_key = must(stmt.blob(0));
    }
    sealed_row = must(group_sealed_raw_get(store, "a"));

    must(group_forget_local(store, "a"));

    EXPECT_EQ(must(group_scope_key_get(store, "a")), std::nullopt);
    EXPECT_EQ(must(key_slot_lookup(store, group_a_idx)), std::nullopt);
    EXPECT_EQ(rows_of(store, "a"), 0);
    EXPECT_EQ(must(group_get(store, "a")), std::nullopt);
    EXPECT_EQ(must(meta_get(store, richiesta_gruppo_key("a"))), std::nullopt);
    EXPECT_EQ(must(meta_get(store, "sfondo:" + peer_idx_of(store, "a").hex())), std::nullopt);
    EXPECT_EQ(must(meta_get(store, "conferme_lettura:" + gruppo_idx_of(store, "a").hex())), std::nullopt);
    // The queued row took its mark and its record with it.
    EXPECT_EQ(test::query_i64(store.connection(), "SELECT COUNT(*) FROM senza_frame"), 1);
    // The key of this entry holds a number and no index of the group, yet it is expected to go as
    // well.
    EXPECT_EQ(must(meta_get(store, "chi_c_era:1")), std::nullopt);
    EXPECT_EQ(must(call_register_group_unseen_count(store, {"a"})), 0u);
    EXPECT_EQ(must(call_register_group_unseen_count(store, {"b"})), 1u);

    // Group b and the default wallpaper are untouched.
    EXPECT_EQ(rows_of(store, "b"), 6);
    EXPECT_EQ(must(group_get(store, "b")), std::optional<std::string>("GRUPPO-B"));
    EXPECT_EQ(must(group_drafts_list(store)).size(), 1u);
    EXPECT_EQ(must(group_timer_get(store, "b")), 60u);
    EXPECT_EQ(must(group_reactions_list(store, "b", "m")).size(), 1u);
    EXPECT_TRUE(must(meta_get(store, "sfondo")));
  }
  // Neither the wrapped key nor a row sealed under it is left in the file or its log.
  for (const auto& path : {db_path(), std::filesystem::path(db_path().string() + "-wal")}) {
    EXPECT_FALSE(test::file_contains(path, wrapped_key)) << path;
    EXPECT_FALSE(test::file_contains(path, sealed_row)) << path;
  }

  auto store = open();
  // Using the same group id again must create a new key. If the old one came back, any earlier
  // copy of the group's rows could be opened again.
  must(group_put(store, "a", as_bytes("di nuovo"), 9));
  auto fresh = must(group_scope_key_get(store, "a"));
  ASSERT_TRUE(fresh);
  EXPECT_NE(Bytes(fresh->expose().begin(), fresh->expose().end()), key_bytes);
}

TEST_F(OblioDiGruppoTest, UnknownGroupIsNotAnError) {
  auto store = open();
  fill_group(store, "b", "B");
  must(group_forget_local(store, "mai-visto"));
  EXPECT_EQ(rows_of(store, "b"), 6);
}

TEST_F(OblioDiGruppoTest, ListsFiledUnderTheGroupArePurgedInTheSameTransaction) {
  auto store = open();
  fill_group(store, "a", "A");
  std::vector<std::string> seen;
  std::vector<GroupListPurge> purges = {[&](Store& s, std::string_view group) -> Result<void> {
    seen.emplace_back(group);
    // Autocommit is off only inside an open transaction, so this shows that the purge shares the
    // fate of the other deletions.
    EXPECT_FALSE(s.connection().autocommit());
    return {};
  }};
  must(group_forget_local(store, "a", purges));
  EXPECT_EQ(seen, std::vector<std::string>{"a"});
}

TEST_F(OblioDiGruppoTest, FailureRollsEverythingBack) {
  auto store = open();
  fill_group(store, "a", "A");
  std::vector<GroupListPurge> purges = {
      [](Store&, std::string_view) -> Result<void> { return std::unexpected(StoreError::cannot_open()); }};
  auto forgot = group_forget_local(store, "a", purges);
  ASSERT_FALSE(forgot);
  // The purge's own error reaches the caller unchanged, and autocommit being on again shows that
  // the transaction was closed and not left open on the connection.
  EXPECT_EQ(forgot.error().kind, StoreError::Kind::CannotOpen);
  EXPECT_TRUE(store.connection().autocommit());
  EXPECT_EQ(rows_of(store, "a"), 6);
  EXPECT_EQ(must(group_get(store, "a")), std::optional<std::string>("A"));
}

// The forgetting takes the write lock first: it waits for another writer instead of failing on
// a snapshot that writer made stale, and what that writer filed under the group goes too.
TEST_F(OblioDiGruppoTest, ForgettingWaitsForAnotherWriterAndTakesWhatItWrote) {
  auto store = open();
  auto other = open();
  fill_group(store, "a", "A");
  // Attached after fill_group, so the setup statements are not in the log and the front entry can
  // be the start of the forgetting.
  test::StatementLog log(store.connection());
  auto forgot = test::while_another_writes(
      store, other,
      [](Store& writer) {
        must(group_draft_put(writer, "a", "scritta nel frattempo", 9));
        must(group_reaction_put(writer, "a", "m", "bruno", "👍", 9));
      },
      [](Store& s) { return group_forget_local(s, "a"); });
  ASSERT_TRUE(forgot) << forgot.error().text();
  ASSERT_FALSE(log.statements.empty());
  // A plain BEGIN would take the write lock only at the first write, after a read may already have
  // fixed the snapshot.
  EXPECT_EQ(log.statements.front(), "BEGIN IMMEDIATE");
  // Zero here includes the draft and bruno's reaction, which were written by the other connection.
  EXPECT_EQ(rows_of(store, "a"), 0);
  EXPECT_EQ(must(group_scope_key_get(store, "a")), std::nullopt);
}

TEST_F(OblioDiGruppoTest, AWriterThatKeepsTheLockLeavesTheGroupReadable) {
  auto store = open();
  fill_group(store, "a", "A");
  // With a timeout of 0 SQLite reports the lock as busy at once, so the test does not wait for a
  // writer that never lets go.
  must(store.connection().exec("PRAGMA busy_timeout = 0"));
  auto other = open();
  must(other.connection().exec("BEGIN IMMEDIATE"));
  auto forgot = group_forget_local(store, "a");
  ASSERT_FALSE(forgot);
  EXPECT_EQ(forgot.error().kind, StoreError::Kind::Database);
  EXPECT_TRUE(store.connection().autocommit());
  must(other.connection().exec("ROLLBACK"));
  EXPECT_EQ(must(group_get(store, "a")), std::optional<std::string>("A"));
  EXPECT_EQ(rows_of(store, "a"), 6);
}

}  // namespace
}  // namespace qv::store
