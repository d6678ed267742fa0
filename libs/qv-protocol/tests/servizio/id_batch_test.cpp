/*
 * Checks how `bounded_id_batch` picks ids from newest to oldest until a count or size bound stops
 * it. When entries are cut, `continuation` is one more than the time of the first entry not taken.
 */
#include <gtest/gtest.h>

#include <limits>

#include "qv/protocol/servizio/id_batch.hpp"

namespace qv::protocol {
namespace {

// Entries are built oldest first, with times from 1 to `count`.
std::vector<IdAtTime> numbered(std::size_t count, std::size_t id_length) {
  std::vector<IdAtTime> entries;
  for (std::size_t i = 0; i < count; ++i) entries.push_back({std::string(id_length, 'x'), i + 1});
  return entries;
}

TEST(BoundedIdBatch, EmptyInputs) {
  // Entries with empty ids count as nothing to send, and the second argument comes back in
  // `carried`.
  for (auto entries : {std::vector<IdAtTime>{}, std::vector<IdAtTime>{{"", 5}, {"", 7}}}) {
    auto batch = bounded_id_batch(entries, 42);
    EXPECT_TRUE(batch.ids.empty());
    EXPECT_EQ(batch.continuation, std::nullopt);
    EXPECT_EQ(batch.carried, 42u);
  }
}

TEST(BoundedIdBatch, CountBound) {
  auto all = bounded_id_batch(numbered(1000, 4), 0);
  EXPECT_EQ(all.ids.size(), 1000u);
  EXPECT_EQ(all.continuation, std::nullopt);

  // Times 1..1001: the newest 1000 are 1001..2, the oldest is cut.
  auto cut = bounded_id_batch(numbered(1001, 4), 0);
  EXPECT_EQ(cut.ids.size(), 1000u);
  EXPECT_EQ(cut.continuation, 2u);
}

TEST(BoundedIdBatch, SizeBound) {
  // 400 ids of 97 bytes: 400 * (97 + 3) is exactly 40,000.
  auto exact = numbered(400, 97);
  EXPECT_EQ(bounded_id_batch(exact, 0).ids.size(), 400u);

  // One more byte makes the total 40,001, so the entry with time 1 is cut and the continuation is
  // 2.
  exact[0].id.push_back('y');  // the oldest entry, the last one taken
  auto cut = bounded_id_batch(exact, 0);
  EXPECT_EQ(cut.ids.size(), 399u);
  EXPECT_EQ(cut.continuation, 2u);
}

TEST(BoundedIdBatch, LargeEntryEndsTheWalk) {
  // `b` needs 40,003 and does not fit. `c` would, but the walk has ended, so the continuation is
  // 20 + 1.
  std::vector<IdAtTime> entries{{"a", 30}, {std::string(40000, 'b'), 20}, {"c", 10}};
  auto batch = bounded_id_batch(entries, 0);
  EXPECT_EQ(batch.ids, std::vector<std::string>{"a"});
  EXPECT_EQ(batch.continuation, 21u);
}

TEST(BoundedIdBatch, ContinuationAtTheLargestTime) {
  auto max = std::numeric_limits<std::uint64_t>::max();
  // The first id fills the bound exactly, 39,997 + 3. One more than the largest time would wrap to
  // 0, so the continuation stays at the maximum.
  std::vector<IdAtTime> entries{{std::string(39997, 'a'), max}, {"b", max}};
  auto batch = bounded_id_batch(entries, 0);
  EXPECT_EQ(batch.ids.size(), 1u);
  EXPECT_EQ(batch.continuation, max);
}

TEST(BoundedIdBatch, NewestFirstAndStable) {
  // `1ull << 63` must sort as the newest, which a signed comparison would get wrong. Equal times
  // keep their input order.
  std::vector<IdAtTime> entries{{"old", 1}, {"tie1", 5}, {"", 9}, {"new", 1ull << 63}, {"tie2", 5}};
  auto batch = bounded_id_batch(entries, 0);
  EXPECT_EQ(batch.ids, (std::vector<std::string>{"new", "tie1", "tie2", "old"}));
}

}  // namespace
}  // namespace qv::protocol
