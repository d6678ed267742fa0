/*
 * Checks the key-transparency state kept in meta: the checkpoint, the alarm, the counters of
 * unfinished gossip and the history flag. Each follows its own rule on repeated writes: the
 * checkpoint is replaced, the alarm keeps its first text, and the counters grow up to a bound.
 * Some values are planted directly through meta_put to reach states that would take many calls.
 */
#include "qv/store/account/trasparenza.hpp"

#include <fmt/format.h>

#include "magazzino_di_prova.hpp"
#include "qv/protocol/json.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::store::test {
namespace {

class TrasparenzaTest : public StoreTest {};

TEST_F(TrasparenzaTest, CheckpointKeepsTheLastPut) {
  auto store = open();
  EXPECT_FALSE(must(kt_checkpoint_get(store)).has_value());
  must(kt_checkpoint_put(store, 10, "radice-10"));
  // Size 7 replaces 10: the last write wins, not the largest size.
  must(kt_checkpoint_put(store, 7, "radice-7"));
  EXPECT_EQ(must(kt_checkpoint_get(store)), (KtCheckpoint{7, "radice-7"}));
}

TEST_F(TrasparenzaTest, AlarmKeepsTheFirstTextAndNeverLiesInClearOnDisk) {
  constexpr std::string_view kAlarm = R"({"codice":"radice_diversa","pezzi":["realm:PUBLIC/aci:11111111"]})";
  {
    auto store = open();
    must(kt_alarm_set_once(store, kAlarm));
    must(kt_alarm_set_once(store, R"({"codice":"altro","pezzi":[]})"));
    EXPECT_EQ(must(kt_alarm_get(store)), std::string(kAlarm));
  }
  // The inner scope has closed the store by now. The write-ahead log is searched too, since fresh
  // pages may sit there before they reach the main file.
  EXPECT_FALSE(file_contains(db_path(), as_bytes("radice_diversa")));
  EXPECT_FALSE(file_contains(db_path().string() + "-wal", as_bytes("radice_diversa")));
  auto store = open();
  EXPECT_EQ(must(kt_alarm_get(store)), std::string(kAlarm));
  // Once the row is gone, the next text counts as the first again.
  must(store.connection().exec("DELETE FROM meta WHERE k = 'kt_alarm'"));
  must(kt_alarm_set_once(store, "dopo"));
  EXPECT_EQ(must(kt_alarm_get(store)), "dopo");
}

TEST_F(TrasparenzaTest, GossipCountersStayWithinTheirBound) {
  auto store = open();
  EXPECT_TRUE(must(kt_gossip_non_conclusi_get(store)).empty());
  EXPECT_EQ(must(kt_gossip_non_conclusi_bump(store, "b")), 1u);
  EXPECT_EQ(must(kt_gossip_non_conclusi_bump(store, "b")), 2u);
  std::map<std::string, std::uint32_t> full;
  // Fills the map to its bound; three-digit padding makes text order agree with number order.
  for (std::size_t i = 0; i < kGossipMassimo; ++i) full[fmt::format("k{:03}", i)] = 1;
  must(meta_put(store, "kt-gossip-non-conclusi", as_bytes(protocol::json::to_json(full))));

  // Raising a key that is already there needs no room, so a full map loses nothing.
  EXPECT_EQ(must(kt_gossip_non_conclusi_bump(store, "k100")), 2u);
  EXPECT_EQ(must(kt_gossip_non_conclusi_get(store)).size(), kGossipMassimo);
  EXPECT_TRUE(must(kt_gossip_non_conclusi_get(store)).contains("k000"));
  // A new key in a full map evicts one entry, here k000, and the size stays at the bound.
  EXPECT_EQ(must(kt_gossip_non_conclusi_bump(store, "z")), 1u);
  auto after = must(kt_gossip_non_conclusi_get(store));
  EXPECT_EQ(after.size(), kGossipMassimo);
  EXPECT_FALSE(after.contains("k000"));
  EXPECT_TRUE(after.contains("z"));
}

TEST_F(TrasparenzaTest, GossipCountSaturatesAndUnreadableMapsReadEmpty) {
  auto store = open();
  must(meta_put(store, "kt-gossip-non-conclusi", as_bytes(R"({"a":4294967295})")));
  // 4294967295 is the largest 32-bit value; one more would wrap to 0, so the count stays put.
  EXPECT_EQ(must(kt_gossip_non_conclusi_bump(store, "a")), 4294967295u);
  // One bad part voids the whole map: trailing text, a negative count, or 4294967296, one past the
  // 32-bit range.
  for (const char* bad : {"non json", R"({"a":1} x)", R"({"a":-1})", R"({"a":4294967296})"}) {
    must(meta_put(store, "kt-gossip-non-conclusi", as_bytes(bad)));
    EXPECT_TRUE(must(kt_gossip_non_conclusi_get(store)).empty()) << bad;
  }
  // The stored value is still the last unreadable map, so equal hex proves that removing an absent
  // key writes nothing.
  auto before = query_text(store.connection(), "SELECT hex(v) FROM meta WHERE k = 'kt-gossip-non-conclusi'");
  must(kt_gossip_non_conclusi_remove(store, "assente"));
  EXPECT_EQ(query_text(store.connection(), "SELECT hex(v) FROM meta WHERE k = 'kt-gossip-non-conclusi'"), before);
  must(kt_gossip_non_conclusi_bump(store, "a"));
  must(kt_gossip_non_conclusi_remove(store, "a"));
  EXPECT_EQ(protocol::json::to_json(must(kt_gossip_non_conclusi_get(store))), "{}");
  auto stored = must(meta_get(store, "kt-gossip-non-conclusi"));
  // Removing the last counter leaves an empty object stored, not a missing key.
  EXPECT_EQ(std::string(stored->begin(), stored->end()), "{}");
}

TEST_F(TrasparenzaTest, HistoryFlagIsItsPresence) {
  auto store = open();
  EXPECT_FALSE(must(kt_storie_con_prove_get(store)));
  // Even an empty value counts as set.
  must(meta_put(store, "kt-storie-con-prove", as_bytes("")));
  EXPECT_TRUE(must(kt_storie_con_prove_get(store)));
}

}  // namespace
}  // namespace qv::store::test
