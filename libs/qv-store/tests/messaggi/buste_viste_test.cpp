/*
 * Tests the record of envelopes already seen and the attempt counters kept beside it, in stores on
 * disk or in memory. Fingerprints sit in buste_viste next to a row named 'dal', whose time marks
 * the start of recording and which can itself be pruned by age. The counters are meta records,
 * pruned by the bump itself, so the order and times of the calls decide what remains.
 */
#include <gtest/gtest.h>

#include "magazzino_di_prova.hpp"
#include "qv/store/messaggi/buste_viste.hpp"

namespace qv::store {
namespace {

using test::must;
using test::query_i64;

class SeenTest : public test::StoreTest {
 protected:
  // The store has written the 'dal' row by itself; this only moves its time, and would change
  // nothing if the row were gone.
  void set_dal(Store& s, std::int64_t at) {
    auto stmt = must(s.connection().prepare("UPDATE buste_viste SET at_ms = ?1 WHERE impronta = 'dal'"));
    must(stmt.bind(1, at).run());
  }
};

TEST_F(SeenTest, AFingerprintIsSeenOnlyUnderItsRootKey) {
  {
    auto store = open(1);
    EXPECT_FALSE(must(busta_vista_seen(store, "impronta")));
    must(busta_vista_record(store, "impronta", 100, 200));
    EXPECT_TRUE(must(busta_vista_seen(store, "impronta")));
    EXPECT_EQ(query_i64(store.connection(), "SELECT COUNT(*) FROM buste_viste WHERE impronta = 'impronta'"), 0);
  }
  auto other = must(store_open_in_memory(test::root_key(2)));
  // The rows are copied as they are, except 'dal', which the new store already has, so only the
  // root key differs.
  must(other.connection().exec("ATTACH DATABASE '" + db_path().string() + "' AS vecchio;"
                               "INSERT INTO buste_viste SELECT * FROM vecchio.buste_viste WHERE impronta <> 'dal';"));
  EXPECT_FALSE(must(busta_vista_seen(other, "impronta")));
}

TEST_F(SeenTest, RecordingPrunesBehindTheCutoff) {
  struct Case {
    std::uint64_t envelope;
    std::uint64_t now;
    std::int64_t old_row_at;
    bool old_row_stays;
  };
  // The cutoff is the earlier of the two times less 3,024,000,000 ms, but not below 0. With
  // 3,024,000,100 as the earlier it is 100, so a row at 100 stays and one at 99 goes.
  const Case cases[] = {
      {100, 5'000'000'000, 1, true},                         // cutoff 0
      {6'048'000'000, 6'048'000'000, 3'023'999'999, false},  // cutoff 3,024,000,000
      {6'048'000'000, 6'048'000'000, 3'024'000'000, true},
      {6'048'000'000, 3'024'000'100, 100, true},             // the earlier time cuts
      {6'048'000'000, 3'024'000'100, 99, false},
  };
  for (const auto& c : cases) {
    auto store = must(store_open_in_memory(test::root_key(1)));
    set_dal(store, c.old_row_at);
    must(busta_vista_record(store, "nuova", c.envelope, c.now));
    EXPECT_EQ(query_i64(store.connection(), "SELECT COUNT(*) FROM buste_viste WHERE impronta = 'dal'"),
              c.old_row_stays ? 1 : 0)
        << c.envelope << " " << c.now << " " << c.old_row_at;
  }
}

TEST_F(SeenTest, RecordingTwiceMovesTheTimeForward) {
  auto store = must(store_open_in_memory(test::root_key(1)));
  must(busta_vista_record(store, "x", 10, 20));
  must(busta_vista_record(store, "x", 10, 30));
  EXPECT_EQ(query_i64(store.connection(), "SELECT MAX(at_ms) FROM buste_viste WHERE impronta <> 'dal'"), 30);
  EXPECT_EQ(query_i64(store.connection(), "SELECT COUNT(*) FROM buste_viste"), 2);
}

TEST_F(SeenTest, PredatesComparesWithTheStartOfRecording) {
  auto store = must(store_open_in_memory(test::root_key(1)));
  set_dal(store, 5000);
  EXPECT_FALSE(must(buste_viste_predates(store, 5000)));
  EXPECT_TRUE(must(buste_viste_predates(store, 4999)));
  must(store.connection().exec("DELETE FROM buste_viste"));
  // With no 'dal' row there is no start to compare with, and the answer is false even for time 0.
  EXPECT_FALSE(must(buste_viste_predates(store, 0)));
}

TEST_F(SeenTest, CountersBumpSaturateAndClear) {
  auto store = must(store_open_in_memory(test::root_key(1)));
  auto item = to_bytes("oggetto");
  EXPECT_EQ(must(tentativi_in_chiaro_bump(store, item, 1000)), (Tentativi{1, 1000}));
  // A counter keeps the time of its first attempt: the second raises the count to 2 and leaves
  // 1000.
  EXPECT_EQ(must(tentativi_in_chiaro_bump(store, item, 2000)), (Tentativi{2, 1000}));
  auto keys = must(meta_keys_with_prefix(store, "tentativi_in_chiaro:"));
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].size(), 20u + 64u);

  // Twelve bytes, big-endian: four of count, at their maximum, then eight of time, here 7. One
  // more attempt must not wrap the count to 0.
  Bytes full = {0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0, 7};
  must(meta_put(store, keys[0], full));
  EXPECT_EQ(must(tentativi_in_chiaro_bump(store, item, 3000)), (Tentativi{4294967295u, 7}));

  // A record of the wrong length is no error: counting starts over.
  must(meta_put(store, keys[0], Bytes(11, 0)));
  EXPECT_EQ(must(tentativi_in_chiaro_bump(store, item, 4000)), (Tentativi{1, 4000}));

  must(tentativi_in_chiaro_clear(store, item));
  must(tentativi_in_chiaro_clear(store, item));
  EXPECT_TRUE(must(meta_keys_with_prefix(store, "tentativi_in_chiaro:")).empty());
}

TEST_F(SeenTest, PruningRunsAtMostHourlyAndDropsOldCounters) {
  auto store = must(store_open_in_memory(test::root_key(1)));
  auto a = to_bytes("a");
  auto b = to_bytes("b");
  constexpr std::uint64_t t0 = 10'000'000'000;
  must(tentativi_in_chiaro_bump(store, a, t0));      // prunes (first mark)
  must(tentativi_in_chiaro_bump(store, b, t0 + 1));  // no pruning within the hour
  // An hour and 35 days later both counters are stale; the bumped one too.
  auto later = t0 + kRitenzioneMs + kPotaturaTentativiMs + 1;
  // The bump leaves the first time of a at t0, so the pruning in the same call takes that counter
  // as well.
  must(tentativi_in_chiaro_bump(store, a, later));
  EXPECT_TRUE(must(meta_keys_with_prefix(store, "tentativi_in_chiaro:")).empty());
  // Within the hour after that, nothing is pruned.
  must(tentativi_in_chiaro_bump(store, b, later + 10));
  EXPECT_EQ(must(meta_keys_with_prefix(store, "tentativi_in_chiaro:")).size(), 1u);
}

}  // namespace
}  // namespace qv::store
