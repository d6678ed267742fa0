/*
 * Checks the storage of prekey secrets by kind and id, and the two counters that give out their
 * ids. prekey_ids_allocate takes blocks from next_prekey_id, starting at 1 and staying below
 * 2147483648, while rinnovo_id_allocate takes single ids from next_rinnovo_id, starting at
 * 2147483648. Both refuse an id that a stored secret already holds, and a refusal leaves the
 * counter as it was. The counters are decimal text in meta, so a test can place one next to a
 * boundary with a single meta_put.
 */
#include <gtest/gtest.h>

#include "magazzino_di_prova.hpp"
#include "qv/store/account/prekey.hpp"

namespace qv::store {
namespace {

using test::bytes_of;
using test::must;
using test::query_i64;

class PrekeyTest : public ::testing::Test {
 protected:
  // Reads a meta value as text; the key must be present, because the optional is dereferenced
  // directly.
  std::string stored(std::string_view key) { return std::string(as_text(bytes_of(*must(meta_get(store, key))))); }
  Store store = must(store_open_in_memory(test::root_key(1)));
};

TEST_F(PrekeyTest, SecretsAreSealedFoundReplacedAndDeleted) {
  EXPECT_EQ(must(prekey_secret_get(store, PrekeyKind::Signed, 1)), std::nullopt);
  must(prekey_secret_put(store, PrekeyKind::Signed, 1, to_bytes("a")));
  // The same kind and id again replaces the secret, so the count below stays at one row.
  must(prekey_secret_put(store, PrekeyKind::Signed, 1, to_bytes("b")));
  // The largest 32-bit id must come back unchanged, neither negative nor cut.
  must(prekey_secret_put(store, PrekeyKind::Kem, 4294967295u, to_bytes("k")));
  EXPECT_EQ(bytes_of(*must(prekey_secret_get(store, PrekeyKind::Signed, 1))), to_bytes("b"));
  EXPECT_EQ(query_i64(store.connection(), "SELECT COUNT(*) FROM prekey_secrets WHERE kind = 'signed'"), 1);
  EXPECT_EQ(must(prekey_ids_of_kind(store, PrekeyKind::Kem)), std::vector<std::uint32_t>{4294967295u});
  must(prekey_secret_delete(store, PrekeyKind::Signed, 1));
  // Deleting a secret that is already gone succeeds.
  must(prekey_secret_delete(store, PrekeyKind::Signed, 1));
  EXPECT_EQ(must(prekey_secret_get(store, PrekeyKind::Signed, 1)), std::nullopt);
}

TEST_F(PrekeyTest, OneTimeCountIgnoresOtherKindsAndOutOfRangeIdsAreSkipped) {
  must(prekey_secret_put(store, PrekeyKind::OneTime, 1, to_bytes("a")));
  must(prekey_secret_put(store, PrekeyKind::OneTime, 2, to_bytes("a")));
  must(prekey_secret_put(store, PrekeyKind::Kem, 1, to_bytes("a")));
  must(prekey_secret_put(store, PrekeyKind::Signed, 1, to_bytes("a")));
  EXPECT_EQ(must(one_time_prekey_count(store)), 2u);
  // Plain SQL can store ids that do not fit 32 bits. The listing skips them; a bare cast would
  // turn 4294967296 into 0.
  must(store.connection().exec("INSERT INTO prekey_secrets VALUES ('signed', -1, x'00'), ('signed', 4294967296, x'00')"));
  EXPECT_EQ(must(prekey_ids_of_kind(store, PrekeyKind::Signed)), std::vector<std::uint32_t>{1});
}

TEST_F(PrekeyTest, OneTimeBlocksComeFromTheCounter) {
  EXPECT_EQ(must(prekey_ids_allocate(store, 100)), 1u);
  EXPECT_EQ(stored("next_prekey_id"), "101");
  EXPECT_EQ(must(prekey_ids_allocate(store, 5)), 101u);
  EXPECT_EQ(stored("next_prekey_id"), "106");
  // An empty block returns the next id and leaves the counter alone.
  EXPECT_EQ(must(prekey_ids_allocate(store, 0)), 106u);
  EXPECT_EQ(stored("next_prekey_id"), "106");
}

TEST_F(PrekeyTest, CountersStopBeforeTheEndOfTheirSpace) {
  // Four ids from 2147483643 end at 2147483646 and leave the counter at 2147483647, the highest
  // value it may reach. A fifth id would push it to 2147483648, so that block is refused whole.
  must(meta_put(store, "next_prekey_id", to_bytes("2147483643")));
  EXPECT_EQ(must(prekey_ids_allocate(store, 4)), 2147483643u);
  EXPECT_EQ(stored("next_prekey_id"), "2147483647");
  must(meta_put(store, "next_prekey_id", to_bytes("2147483643")));
  EXPECT_EQ(prekey_ids_allocate(store, 5).error().kind, StoreError::Kind::PrekeyIdsExhausted);
  EXPECT_EQ(stored("next_prekey_id"), "2147483643");
  // Autocommit is back on, so the refused allocation left no transaction open.
  EXPECT_TRUE(store.connection().autocommit());

  EXPECT_EQ(must(rinnovo_id_allocate(store)), 2147483648u);
  EXPECT_EQ(stored("next_rinnovo_id"), "2147483649");
  must(meta_put(store, "next_rinnovo_id", to_bytes("4294967294")));
  EXPECT_EQ(rinnovo_id_allocate(store).error().kind, StoreError::Kind::PrekeyIdsExhausted);
  // Unreadable text restarts the counter. The first id can be given out again because no secret
  // was ever stored under it.
  must(meta_put(store, "next_rinnovo_id", to_bytes("abc")));
  EXPECT_EQ(must(rinnovo_id_allocate(store)), 2147483648u);
}

// Both kinds of KEM secret share the kind "kem": a counter that reached the other's space, or
// a stored secret, is refused and nothing is written over.
TEST_F(PrekeyTest, CountersDrivenIntoEachOtherAreRefused) {
  must(prekey_secret_put(store, PrekeyKind::Kem, 2147483648u, to_bytes("riserva")));
  must(prekey_secret_put(store, PrekeyKind::Kem, 7, to_bytes("usa e getta")));
  must(prekey_secret_put(store, PrekeyKind::OneTime, 9, to_bytes("x25519")));
  struct Caso {
    std::string_view counter;
    std::string_view value;
    std::uint32_t n;
    StoreError::Kind kind;
  };
  // From 5, a block of three would take 5, 6 and 7, and 7 is a stored KEM secret; 9 is a one-time
  // secret, so both kinds are checked. A counter that starts in the other's space, such as
  // 4294967000, is refused as PrekeyIdInUse even with no secret there, while a block that starts
  // inside its space and runs over the end is PrekeyIdsExhausted.
  for (const Caso& c : {Caso{"next_prekey_id", "2147483648", 1, StoreError::Kind::PrekeyIdInUse},
                        Caso{"next_prekey_id", "4294967000", 1, StoreError::Kind::PrekeyIdInUse},
                        Caso{"next_prekey_id", "2147483600", 100, StoreError::Kind::PrekeyIdsExhausted},
                        Caso{"next_prekey_id", "5", 3, StoreError::Kind::PrekeyIdInUse},
                        Caso{"next_prekey_id", "9", 1, StoreError::Kind::PrekeyIdInUse},
                        Caso{"next_rinnovo_id", "7", 1, StoreError::Kind::PrekeyIdInUse},
                        Caso{"next_rinnovo_id", "2147483647", 1, StoreError::Kind::PrekeyIdInUse},
                        Caso{"next_rinnovo_id", "2147483648", 1, StoreError::Kind::PrekeyIdInUse}}) {
    must(meta_put(store, c.counter, as_bytes(c.value)));
    auto taken = c.counter == "next_prekey_id" ? prekey_ids_allocate(store, c.n) : rinnovo_id_allocate(store);
    ASSERT_FALSE(taken) << c.counter << " " << c.value;
    EXPECT_EQ(taken.error().kind, c.kind) << c.counter << " " << c.value;
    EXPECT_EQ(stored(c.counter), c.value);
  }
  EXPECT_EQ(bytes_of(*must(prekey_secret_get(store, PrekeyKind::Kem, 2147483648u))), to_bytes("riserva"));
  EXPECT_EQ(bytes_of(*must(prekey_secret_get(store, PrekeyKind::Kem, 7))), to_bytes("usa e getta"));

  // Ids 10 to 12 miss the stored 7 and 9, so the same counter works again once it points at free
  // ids.
  must(meta_put(store, "next_prekey_id", to_bytes("10")));
  EXPECT_EQ(must(prekey_ids_allocate(store, 3)), 10u);
  must(meta_put(store, "next_rinnovo_id", to_bytes("2147483649")));
  EXPECT_EQ(must(rinnovo_id_allocate(store)), 2147483649u);
}

TEST_F(PrekeyTest, UnreadableCountersRestart) {
  // A sign of minus, a leading space or a trailing letter makes the text unreadable and the count
  // restarts at 1. A leading plus is accepted, as the last case shows.
  for (std::string_view text : {"-7", " 7", "7x"}) {
    must(meta_put(store, "next_prekey_id", as_bytes(text)));
    EXPECT_EQ(must(prekey_ids_allocate(store, 1)), 1u) << text;
  }
  must(meta_put(store, "next_prekey_id", to_bytes("+7")));
  EXPECT_EQ(must(prekey_ids_allocate(store, 1)), 7u);
}

TEST_F(PrekeyTest, AllocationJoinsTheCallersTransaction) {
  // The allocation runs inside the transaction already open here and must not commit it, so the
  // rollback takes the counter away too.
  must(store.connection().exec("BEGIN IMMEDIATE"));
  EXPECT_EQ(must(prekey_ids_allocate(store, 3)), 1u);
  must(store.connection().exec("ROLLBACK"));
  EXPECT_EQ(must(meta_get(store, "next_prekey_id")), std::nullopt);
}

TEST_F(PrekeyTest, LastResortIdsAndTheirList) {
  // This id counts as last resort even in a store with no record of one.
  EXPECT_TRUE(must(is_last_resort_kem_id(store, 4294967295u)));
  EXPECT_FALSE(must(is_last_resort_kem_id(store, 9)));
  EXPECT_EQ(must(id_last_resort_get(store)), std::nullopt);
  must(id_last_resort_put(store, 9));
  EXPECT_EQ(must(id_last_resort_get(store)), 9u);
  EXPECT_TRUE(must(is_last_resort_kem_id(store, 9)));

  // Entries that are not numbers are skipped on reading.
  must(meta_put(store, "ultime_istanze", to_bytes("5,,x,6")));
  EXPECT_EQ(must(ultime_istanze_get(store)), (std::vector<std::uint32_t>{5, 6}));
  // 5 is already listed, so nothing is written and the odd text survives. Adding 7 rewrites the
  // list from the ids that could be read, which drops the empty entry and the x.
  must(ultime_istanze_add(store, 5));
  EXPECT_EQ(stored("ultime_istanze"), "5,,x,6");
  must(ultime_istanze_add(store, 7));
  EXPECT_EQ(stored("ultime_istanze"), "5,6,7");
  EXPECT_TRUE(must(is_last_resort_kem_id(store, 6)));
}

}  // namespace
}  // namespace qv::store
