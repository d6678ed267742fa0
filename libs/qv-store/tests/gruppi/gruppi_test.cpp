/*
 * Checks how group records and the MLS state are sealed, read back and replaced, on a fresh
 * in-memory store for each test. A group record is sealed under the key of the group's own scope,
 * so destroying that key makes the row unreadable while it still sits in its table. The MLS state
 * is written by compare and swap: the writer hands over the sealed blob it last read, or nullopt
 * to create the row, and gets nullopt back when the stored blob is another one.
 */
#include "qv/store/gruppi/gruppi.hpp"

#include "magazzino_di_prova.hpp"
#include "qv/store/base/sealed_blob.hpp"

namespace qv::store {
namespace {

using test::must;

class GruppiTest : public ::testing::Test {
 protected:
  Store store = must(store_open_in_memory(test::root_key(1)));

  // Seals any bytes under the group's own key and goes around group_put, so a test can store a
  // payload that opens correctly but is not text. The fixed time 5 makes such a row older than the
  // ones the tests put at 10 and later.
  void put_raw_group(std::string_view group_id, ByteView payload) {
    auto key = must(scope_key_get_or_create(store, scope_gruppo(group_id)));
    auto stmt = must(store.connection().prepare(
        "INSERT OR REPLACE INTO groups (group_id, sealed, updated_at_ms) VALUES (?1, ?2, 5)"));
    stmt.bind_all(group_id, seal_blob(key.expose(), payload));
    must(stmt.run());
  }
};

TEST_F(GruppiTest, RecordComesBackUnderTheGroupsOwnKey) {
  must(group_put(store, "g1", as_bytes(R"({"nome":"gita"})"), 10));
  EXPECT_EQ(must(group_get(store, "g1")), std::optional<std::string>(R"({"nome":"gita"})"));
  EXPECT_EQ(must(group_get(store, "g2")), std::nullopt);

  // The row opens under the group scope's key and not under the root key.
  auto blob = must(group_sealed_raw_get(store, "g1"));
  EXPECT_FALSE(open_sealed_blob(store.root_key(), blob));
  auto key = must(group_scope_key_get(store, "g1"));
  ASSERT_TRUE(key);
  EXPECT_TRUE(open_sealed_blob(key->expose(), blob));
}

TEST_F(GruppiTest, SecondPutReplacesTextAndTime) {
  must(group_put(store, "g1", as_bytes("uno"), 10));
  must(group_put(store, "g1", as_bytes("due"), 20));
  EXPECT_EQ(test::query_i64(store.connection(), "SELECT COUNT(*) FROM groups"), 1);
  EXPECT_EQ(test::query_i64(store.connection(), "SELECT updated_at_ms FROM groups"), 20);
  EXPECT_EQ(must(group_get(store, "g1")), std::optional<std::string>("due"));
}

TEST_F(GruppiTest, ListingIsNewestFirstAndLeavesOutWhatNoLongerOpens) {
  must(group_put(store, "vecchio", as_bytes("a"), 10));
  must(group_put(store, "nuovo", as_bytes("b"), 30));
  must(group_put(store, "senza_chiave", as_bytes("c"), 20));
  // The two damaged rows differ: this one opens but is not UTF-8, the next one keeps its row and
  // loses its key. The listing drops both, while a single read reports the first as CannotOpen and
  // the second as absent.
  put_raw_group("non_utf8", Bytes{0xff, 0xfe});
  must(scope_key_destroy(store, scope_gruppo("senza_chiave")));

  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(must(groups_by_update(store)), (Pairs{{"nuovo", "b"}, {"vecchio", "a"}}));
  EXPECT_EQ(must(group_get(store, "senza_chiave")), std::nullopt);
  auto bad = group_get(store, "non_utf8");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, StoreError::Kind::CannotOpen);
}

TEST_F(GruppiTest, RawReadsOfAbsentRowsAreDatabaseErrors) {
  // Unlike group_get, which answers nullopt for an unknown group, the raw reads have no "absent"
  // result, so callers must handle an error here.
  auto group = group_sealed_raw_get(store, "nessuno");
  ASSERT_FALSE(group);
  EXPECT_EQ(group.error().kind, StoreError::Kind::Database);
  auto draft = group_draft_sealed_raw_get(store, "nessuno");
  ASSERT_FALSE(draft);
  EXPECT_EQ(draft.error().kind, StoreError::Kind::Database);
}

TEST_F(GruppiTest, MlsStateIsAbsentOnAFreshStore) {
  EXPECT_EQ(must(mls_state_get(store)), std::nullopt);
  EXPECT_EQ(must(mls_state_text_get(store)), std::nullopt);
}

TEST_F(GruppiTest, MlsStateWritesOnlyOverTheBlobTheWriterRead) {
  auto first = must(mls_state_put(store, as_bytes("s1"), std::nullopt));
  ASSERT_TRUE(first);
  // A second creation finds the row there.
  EXPECT_EQ(must(mls_state_put(store, as_bytes("altro"), std::nullopt)), std::nullopt);

  auto read = must(mls_state_get(store));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->text, "s1");
  EXPECT_EQ(read->sealed, *first);

  // Another writer stores B over A; our write over A loses and B stays.
  auto b = must(mls_state_put(store, as_bytes("B"), read->sealed));
  ASSERT_TRUE(b);
  // read->sealed is still the blob of "s1" while the row now holds the blob of "B", so the
  // comparison fails and nothing is written.
  EXPECT_EQ(must(mls_state_put(store, as_bytes("nostro"), read->sealed)), std::nullopt);
  EXPECT_EQ(must(mls_state_text_get(store)), std::optional<std::string>("B"));
}

// The blob serves as the version of the state. If equal states sealed to equal blobs, a writer
// holding an old blob could not be told from one holding the current one.
TEST_F(GruppiTest, SameStateTwiceGivesTwoBlobs) {
  auto a = must(mls_state_put(store, as_bytes("s"), std::nullopt));
  ASSERT_TRUE(a);
  auto b = must(mls_state_put(store, as_bytes("s"), a));
  ASSERT_TRUE(b);
  auto c = must(mls_state_put(store, as_bytes("s"), b));
  ASSERT_TRUE(c);
  EXPECT_NE(*a, *b);
  EXPECT_NE(*b, *c);
}

TEST_F(GruppiTest, MlsStateThatIsNotUtf8DoesNotOpen) {
  auto stmt = must(store.connection().prepare("INSERT INTO mls_state (id, sealed) VALUES (1, ?1)"));
  // 0xc3 opens a two-byte UTF-8 sequence and nothing follows it, so the blob itself is well sealed
  // and only the text check can refuse it.
  stmt.bind(1, seal_blob(store.root_key(), Bytes{0xc3}));
  must(stmt.run());
  auto read = mls_state_text_get(store);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, StoreError::Kind::CannotOpen);
}

}  // namespace
}  // namespace qv::store
