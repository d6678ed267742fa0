/*
 * Checks how entries numbered per group are kept in the store's meta rows under text keys that
 * join the group id and the sequence number. Each fixture test has its own in-memory store, so
 * nothing carries over from one test to the next. Entries normally go in through the transizione
 * calls; meta_put is used to plant a key or value directly.
 */
#include "qv/store/gruppi/transizioni.hpp"

#include "magazzino_di_prova.hpp"

namespace qv::store {
namespace {

using test::must;

class TransizioniTest : public ::testing::Test {
 protected:
  Store store = must(store_open_in_memory(test::root_key(1)));
};

TEST(TransizioneKey, SequenceFillsTwentyDigits) {
  struct Case {
    std::string_view group;
    std::uint64_t seq;
    std::string_view key;
  };
  // Twenty digits hold the largest 64-bit value exactly, and the zero padding makes text order
  // equal numeric order: 9 ends in 09 and sorts before 10.
  for (const auto& c : std::vector<Case>{
           {"ab12", 7, "transizione:ab12:00000000000000000007"},
           {"g", 0, "transizione:g:00000000000000000000"},
           {"g", 18446744073709551615u, "transizione:g:18446744073709551615"},
       })
    EXPECT_EQ(transizione_key(c.group, c.seq), c.key);
}

TEST_F(TransizioniTest, PutReplacesAndDeleteRemoves) {
  EXPECT_EQ(must(transizione_get(store, "g", 1)), std::nullopt);
  must(transizione_put(store, "g", 1, as_bytes(R"({"fase":1})")));
  must(transizione_put(store, "g", 1, as_bytes(R"({"fase":2})")));
  EXPECT_EQ(must(transizione_get(store, "g", 1)), std::optional<std::string>(R"({"fase":2})"));
  must(transizione_delete(store, "g", 1));
  // The second delete finds no row and must still succeed.
  must(transizione_delete(store, "g", 1));
  EXPECT_EQ(must(transizione_get(store, "g", 1)), std::nullopt);
}

TEST_F(TransizioniTest, ValueThatIsNotUtf8DoesNotOpen) {
  must(meta_put(store, transizione_key("g", 1), Bytes{0xff}));
  auto got = transizione_get(store, "g", 1);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, StoreError::Kind::CannotOpen);
}

TEST_F(TransizioniTest, ListingsFollowNumericOrderAndSkipMalformedKeys) {
  // Stored with 100 first, so the order 9, 10, 100 expected below cannot come from insertion.
  for (std::uint64_t seq : {100u, 9u, 10u}) must(transizione_put(store, "ab", seq, as_bytes("x")));
  must(transizione_put(store, "ab1", 3, as_bytes("x")));
  must(meta_put(store, "transizione:ab:abc", as_bytes("x")));
  must(meta_put(store, "transizione:solo", as_bytes("x")));
  must(meta_put(store, "transizione:*:00000000000000000001", as_bytes("x")));
  // A tail that is not a number keeps the key out of its group's listing, yet this key alone is
  // enough for transizioni_all to name zz.
  must(meta_put(store, "transizione:zz:abc", as_bytes("x")));

  EXPECT_EQ(must(transizioni_of_group(store, "ab")), (std::vector<std::uint64_t>{9, 10, 100}));
  EXPECT_EQ(must(transizioni_of_group(store, "ab1")), (std::vector<std::uint64_t>{3}));
  EXPECT_EQ(must(transizioni_of_group(store, "solo")), std::vector<std::uint64_t>{});
  EXPECT_EQ(must(transizioni_of_group(store, "nessuno")), std::vector<std::uint64_t>{});
  // The group id is matched as text, not as a pattern; "1" sorts before ":", so ab1 precedes ab.
  EXPECT_EQ(must(transizioni_of_group(store, "*")), (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(must(transizioni_all(store)), (std::vector<std::string>{"*", "ab1", "ab", "zz"}));
}

}  // namespace
}  // namespace qv::store
