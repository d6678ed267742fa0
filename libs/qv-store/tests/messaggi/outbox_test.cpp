/*
 * Tests the outbox through its public calls on a store opened by the fixture: payloads go in with
 * a time and come back as pairs of id and text. Listing has to open and decode each payload, while
 * counting, containment and deletion work on the row alone, so a damaged entry disappears from the
 * list but can still be counted and removed. Where the public calls can't produce a state, the
 * tests write it with raw SQL on the outbox table.
 */
#include "qv/store/messaggi/outbox.hpp"

#include "magazzino_di_prova.hpp"
#include "qv/store/base/sealed_blob.hpp"

namespace qv::store::test {
namespace {

class OutboxTest : public StoreTest {};

TEST_F(OutboxTest, EmptyOutboxListsNothingAndAbsentIdsChangeNothing) {
  auto store = open();
  EXPECT_TRUE(must(outbox_list(store)).empty());
  EXPECT_EQ(must(outbox_count(store)), 0);
  // No entry 7 exists. Each call must succeed without creating a row, and the bump answers 0, a
  // value that a counted attempt doesn't give: the first bump of a real entry answers 1.
  must(outbox_update(store, 7, as_bytes("x")));
  must(outbox_delete(store, 7));
  EXPECT_EQ(must(outbox_tentativi_get(store, 7)), 0u);
  EXPECT_EQ(must(outbox_tentativi_bump(store, 7)), 0u);
  EXPECT_FALSE(must(outbox_contains(store, 7)));
  EXPECT_EQ(must(outbox_count(store)), 0);
}

TEST_F(OutboxTest, EntriesKeepInsertionOrderAndIdsAreNeverReused) {
  auto store = open();
  auto a = must(outbox_insert(store, as_bytes(R"({"via":"socket"})"), 10));
  auto b = must(outbox_insert(store, as_bytes(R"({"via":"socket"})"), 11));
  auto c = must(outbox_insert(store, as_bytes("terza"), 12));
  must(outbox_delete(store, c));
  auto d = must(outbox_insert(store, as_bytes("quarta"), 13));
  // c had the highest id when it was deleted, so handing out the highest id plus one would give d
  // the same number. Strictly greater means an id retires with its row.
  EXPECT_GT(d, c);
  // The rewrite keeps both id and place: b is still listed between a and d.
  must(outbox_update(store, b, as_bytes("riscritta")));
  std::vector<OutboxEntry> expected{{a, R"({"via":"socket"})"}, {b, "riscritta"}, {d, "quarta"}};
  EXPECT_EQ(must(outbox_list(store)), expected);
}

TEST_F(OutboxTest, EntriesSurviveReopeningAndIdenticalPayloadsAreSealedApart) {
  {
    auto store = open();
    must(outbox_insert(store, as_bytes("uguale"), 1));
    must(outbox_insert(store, as_bytes("uguale"), 1));
  }
  auto store = open();
  EXPECT_EQ(must(outbox_list(store)).size(), 2u);
  // Text and time are equal in both rows, so two distinct sealed values mean that sealing differs
  // from call to call. A deterministic seal would give 1 here.
  EXPECT_EQ(query_i64(store.connection(), "SELECT COUNT(DISTINCT sealed) FROM outbox"), 2);
}

TEST_F(OutboxTest, UnreadableEntriesAreLeftOutButCountedAndDeletable) {
  auto store = open();
  auto good = must(outbox_insert(store, as_bytes("buona"), 1));
  auto foreign = must(outbox_insert(store, as_bytes("altra"), 1));
  auto not_utf8 = must(outbox_insert(store, as_bytes("x"), 1));
  {
    // The same text is sealed under a different root key, so only the key is wrong, not the shape
    // of the blob.
    auto other_key = root_key(9);
    auto stmt = must(store.connection().prepare("UPDATE outbox SET sealed = ?1 WHERE id = ?2"));
    stmt.bind_all(seal_blob(other_key.expose(), as_bytes("altra")), foreign);
    must(stmt.run());
  }
  {
    // The byte 0xff can't occur in UTF-8. This payload goes through outbox_update, so unlike the
    // foreign row its key is right and only its text is invalid.
    Bytes bad{0xff, 0xfe};
    must(outbox_update(store, not_utf8, bad));
  }
  std::vector<OutboxEntry> expected{{good, "buona"}};
  EXPECT_EQ(must(outbox_list(store)), expected);
  EXPECT_EQ(must(outbox_count(store)), 3);
  EXPECT_TRUE(must(outbox_contains(store, foreign)));
  must(outbox_delete(store, foreign));
  EXPECT_FALSE(must(outbox_contains(store, foreign)));
  EXPECT_TRUE(must(outbox_contains(store, not_utf8)));
  EXPECT_EQ(must(outbox_count(store)), 2);
}

TEST_F(OutboxTest, AttemptsCountOnDiskAndOutOfRangeValuesReadAsTheMaximum) {
  auto store = open();
  auto id = must(outbox_insert(store, as_bytes("e"), 1));
  EXPECT_EQ(must(outbox_tentativi_get(store, id)), 0u);
  EXPECT_EQ(must(outbox_tentativi_bump(store, id)), 1u);
  EXPECT_EQ(must(outbox_tentativi_bump(store, id)), 2u);
  // The bump commits without waiting for the disk, and leaves the store's durability as it was.
  EXPECT_EQ(must(pragma_synchronous_get(store.connection())), 2);
  // The bump must also work inside a write transaction that is already open, and it goes on from
  // the stored 2.
  EXPECT_EQ(must(in_write_transaction(store, [&](Store& s) { return outbox_tentativi_bump(s, id); })), 3u);
  EXPECT_EQ(must(outbox_tentativi_get(store, id)), 3u);
  EXPECT_EQ(must(pragma_synchronous_get(store.connection())), 2);

  struct Case {
    std::int64_t stored;
    std::uint32_t read;
  };
  // The column holds a signed 64-bit number, the result is unsigned 32-bit. A plain cast would
  // turn 5000000000 into 705032704; instead it reads as 4294967295, and so does -1. The last two
  // cases sit at the limit, where 4294967294 still reads exactly.
  for (auto c : {Case{-1, 4294967295u}, Case{5000000000, 4294967295u}, Case{4294967295, 4294967295u},
                 Case{4294967294, 4294967294u}}) {
    auto stmt = must(store.connection().prepare("UPDATE outbox SET tentativi = ?1 WHERE id = ?2"));
    stmt.bind_all(c.stored, id);
    must(stmt.run());
    EXPECT_EQ(must(outbox_tentativi_get(store, id)), c.read) << c.stored;
  }
}

}  // namespace
}  // namespace qv::store::test
