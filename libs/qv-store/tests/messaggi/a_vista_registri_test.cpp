/*
 * Exercises three JSON lists kept as sealed meta values for view-once messages: view signals
 * waiting for a message that is not stored yet, views still to tell, and openings still to tell.
 * Tests fill them through the store calls or plant them with meta_put, then read them back parsed,
 * as raw text or as sealed bytes. The sealed bytes show whether a call rewrote the value at all. A
 * list that loses its last entry must lose its meta row too, which raw shows as nullopt.
 */
#include <vector>

#include "magazzino_di_prova.hpp"
#include "qv/protocol/json.hpp"
#include "qv/store/messaggi/a_vista.hpp"
#include "qv/store/base/log.hpp"
#include "qv/store/base/recupero.hpp"

namespace qv::store {
namespace {

using test::must;
using Names = std::vector<std::string>;

class AVistaRegistriTest : public test::OpenStoreTest {
 protected:
  // The sealed bytes themselves: a rewrite of the same text changes them.
  Bytes sealed(std::string_view key) {
    auto stmt = must(s().connection().prepare("SELECT v FROM meta WHERE k = ?1"));
    stmt.bind(1, key);
    // Throws when the key has no row, so this is only for lists that are stored at that moment.
    must(stmt.require_row());
    return must(stmt.blob(0));
  }

  std::int64_t maintenance_rows() { return test::query_i64(s().connection(), "SELECT COUNT(*) FROM store_maintenance"); }

  // Hands back the Result unopened, so that the tests of refusals can look at the error; the
  // others wrap it in must.
  Result<void> record(std::string_view conversazione, bool gruppo, std::string_view uid, std::uint8_t rimaste,
                      const Names& aperte) {
    return pending_a_vista_view_record(s(), conversazione, gruppo, uid, rimaste, aperte);
  }

};

protocol::MessageBody visione(std::string uid, std::uint8_t rimaste) {
  protocol::MessageBody::Visione v;
  v.uid = std::move(uid);
  v.rimaste = rimaste;
  return protocol::MessageBody{v};
}

// Merging keeps the lowest count and the union of the openers: counts 2, 1 and 3 leave 1, and {A},
// {A, B} and {} leave A, B. A later, higher report therefore cannot give views back.
TEST_F(AVistaRegistriTest, SignalsForOneMissingMessageMerge) {
  must(record("c", false, "u", 2, {"A"}));
  must(record("c", false, "u", 1, {"A", "B"}));
  must(record("c", false, "u", 3, {}));
  EXPECT_EQ(must(pending_a_vista_views_read(s())),
            (std::vector<protocol::VisioneInAttesa>{{"c", false, "u", 1, {"A", "B"}}}));
  EXPECT_EQ(raw(kVisioniInAttesa), R"([{"conversazione":"c","gruppo":false,"uid":"u","rimaste":1,"aperte":["A","B"]}])");
}

// The same uid in a group and in a conversation of the same name are two messages.
TEST_F(AVistaRegistriTest, EntriesAreKeyedByConversationKindAndUid) {
  must(record("c", false, "u", 2, {}));
  must(record("c", true, "u", 1, {}));
  must(record("d", false, "u", 0, {}));
  // An empty uid names no message: the call succeeds but records nothing, so four calls leave
  // three entries.
  must(record("c", false, "", 0, {"A"}));
  auto list = must(pending_a_vista_views_read(s()));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].rimaste, 2);
}

TEST_F(AVistaRegistriTest, OpenersStopAtThirtyTwoAndSkipEmptyAndRepeated) {
  Names openers = {"", "x0", "x0"};
  // GCC 12 at -O2 reports a false overlap when text is put before a temporary string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  for (int i = 0; i < 40; ++i) openers.push_back("x" + std::to_string(i));
#pragma GCC diagnostic pop
  // Of the 43 names passed, the empty one is skipped and x0 counts once, so the 32 that fit are x0
  // to x31.
  must(record("c", false, "u", 9, openers));
  auto entry = must(pending_a_vista_views_read(s())).at(0);
  ASSERT_EQ(entry.aperte.size(), kMaxAperte);
  EXPECT_EQ(entry.aperte.front(), "x0");
  EXPECT_EQ(entry.aperte.back(), "x31");
  // With the openers full, a further name is dropped without an error and the entry stays at its
  // limit.
  must(record("c", false, "u", 9, {"nuovo"}));
  EXPECT_EQ(must(pending_a_vista_views_read(s())).at(0).aperte.size(), kMaxAperte);
}

// GCC 12 at -O2 reports a false overlap when text is put before a temporary string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
TEST_F(AVistaRegistriTest, FullListRefusesNewMessagesButMergesListedOnes) {
  std::vector<protocol::VisioneInAttesa> full;
  for (std::size_t i = 0; i < kMaxVisioniInAttesa; ++i) full.push_back({"c", false, "u" + std::to_string(i), 5, {}});
  // Planted in one write, which brings the list exactly to its limit without going through the
  // merge.
  must(meta_put(s(), kVisioniInAttesa, as_bytes(protocol::json::to_json(full))));

  auto refused = record("c", false, "nuovo", 1, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "troppi segnali di visione in attesa del messaggio");
  // A listed message is merged where it stands, so u7 stays at index 7 while its count falls from
  // 5 to 1, even though the list is full.
  must(record("c", false, "u7", 1, {"A"}));
  auto list = must(pending_a_vista_views_read(s()));
  ASSERT_EQ(list.size(), kMaxVisioniInAttesa);
  EXPECT_EQ(list[7], (protocol::VisioneInAttesa{"c", false, "u7", 1, {"A"}}));
}
#pragma GCC diagnostic pop

TEST_F(AVistaRegistriTest, ListTooLongAsTextIsRefusedAndLeftAsItWas) {
  std::vector<protocol::VisioneInAttesa> big;
  // Four names of 262,000 characters make 1,048,000 before any JSON around them, just under the
  // limit on the text; the number of entries stays tiny, so only the length can cause the refusal.
  for (int i = 0; i < 4; ++i) big.push_back({std::string(262'000, 'c'), false, std::to_string(i), 1, {}});
  const auto text = protocol::json::to_json(big);
  // The planted list has to be within the limit by itself, or the refusal below would say nothing
  // about the added entry.
  ASSERT_LT(text.size(), kMaxTestoVisioniInAttesa);
  must(meta_put(s(), kVisioniInAttesa, as_bytes(text)));
  auto before = sealed(kVisioniInAttesa);
  auto refused = record("c", false, "u", 1, {std::string(500, 'x')});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, StoreError::Kind::TooManyViewSignals);
  EXPECT_EQ(sealed(kVisioniInAttesa), before);
}

TEST_F(AVistaRegistriTest, RemovalTakesOnlyTheNamedMessage) {
  must(record("c", false, "u", 1, {}));
  must(record("c", true, "u", 1, {}));
  auto before = sealed(kVisioniInAttesa);
  // A uid that is not listed changes nothing, and the value is not even sealed again.
  must(pending_a_vista_view_remove(s(), "c", false, "altro"));
  EXPECT_EQ(sealed(kVisioniInAttesa), before);
  must(pending_a_vista_view_remove(s(), "c", false, "u"));
  EXPECT_EQ(must(pending_a_vista_views_read(s())), (std::vector<protocol::VisioneInAttesa>{{"c", true, "u", 1, {}}}));
  // This takes the last entry, so the meta row itself goes instead of staying as an empty list.
  must(pending_a_vista_view_remove(s(), "c", true, "u"));
  EXPECT_EQ(raw(kVisioniInAttesa), std::nullopt);
}

TEST_F(AVistaRegistriTest, ClearingAConversationDropsItsEntriesAndRenewsTheToken) {
  struct Case {
    std::string_view name;
    // None clears the whole conversation, while an empty list names no message and clears nothing;
    // the first and last cases keep the two apart.
    std::optional<Names> uids;
    Names left;
    // True only where at least one entry was really removed.
    bool renewed;
  };
  const std::vector<Case> cases = {
      {"empty uid list", Names{}, {"c/1", "c/2", "d/1", "gc/1"}, false},
      {"unknown uid", Names{"9"}, {"c/1", "c/2", "d/1", "gc/1"}, false},
      {"some uids", Names{"1", "9"}, {"c/2", "d/1", "gc/1"}, true},
      {"whole conversation", std::nullopt, {"d/1", "gc/1"}, true},
  };
  for (const auto& c : cases) {
    // Each case starts from the same four entries, whatever the one before it left.
    must(meta_delete(s(), kVisioniInAttesa));
    must(record("c", false, "1", 1, {}));
    must(record("c", false, "2", 1, {}));
    must(record("d", false, "1", 1, {}));
    must(record("c", true, "1", 1, {}));
    // Emptied right before the call under test, so a row counted afterwards comes from the
    // clearing and not from the setup.
    must(s().connection().exec("DELETE FROM store_maintenance"));
    std::optional<std::span<const std::string>> uids;
    // The span only points into the case's own vector, which outlives the call; without uids it
    // stays none.
    if (c.uids) uids = *c.uids;
    must(pending_a_vista_views_delete(s(), "c", false, uids));
    Names left;
    for (const auto& e : must(pending_a_vista_views_read(s())))
      left.push_back((e.gruppo ? "g" : "") + e.conversazione + "/" + e.uid);
    EXPECT_EQ(left, c.left) << c.name;
    EXPECT_EQ(maintenance_rows(), c.renewed ? 1 : 0) << c.name;
  }
  // The last case leaves d/1 and gc/1, so clearing these two conversations empties the list and
  // removes its row.
  must(pending_a_vista_views_delete(s(), "d", false, std::nullopt));
  must(pending_a_vista_views_delete(s(), "c", true, std::nullopt));
  EXPECT_EQ(raw(kVisioniInAttesa), std::nullopt);
}

// One bad value must not block every later view-once message: it reads as empty, with a
// warning, and the next signal replaces it.
TEST_F(AVistaRegistriTest, UnreadablePendingListReadsAsEmptyAndIsLogged) {
  std::vector<LogEvent> events;
  auto old = log_sink_set([&](const LogEvent& e) { events.push_back(e); });
  // Three ways to be unreadable: text that is not JSON, an entry that lacks members, and an object
  // where a list is expected.
  for (std::string_view bad : {"{not json", R"([{"conversazione":"c"}])", R"({"a":1})"}) {
    // Without this, the single event expected below would be counted together with those of
    // earlier rounds.
    events.clear();
    must(meta_put(s(), kVisioniInAttesa, as_bytes(bad)));
    EXPECT_EQ(must(pending_a_vista_views_read(s())), std::vector<protocol::VisioneInAttesa>{}) << bad;
    ASSERT_EQ(events.size(), 1u) << bad;
    EXPECT_EQ(events[0].level, "warn");
    EXPECT_EQ(events[0].target, "qv_store::store::a_vista");
    must(record("c", false, "u", 1, {"A"}));
    EXPECT_EQ(raw(kVisioniInAttesa), R"([{"conversazione":"c","gruppo":false,"uid":"u","rimaste":1,"aperte":["A"]}])");
  }
  log_sink_set(old);
}

TEST_F(AVistaRegistriTest, PendingListThatDoesNotOpenIsAnError) {
  // Two bytes are no sealed value. Unlike text that opens but does not parse, a value that cannot
  // be opened fails the call instead of reading as empty.
  must(s().connection().exec("INSERT INTO meta (k, v) VALUES ('a_vista_visioni_in_attesa', x'0102')"));
  auto failed = record("c", false, "u", 1, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, StoreError::Kind::CannotOpen);
}

TEST_F(AVistaRegistriTest, ArrayFormOfEntriesIsRead) {
  must(meta_put(s(), kVisioniInAttesa, as_bytes(R"([["c",true,"u",4,["A"]]])")));
  // Arrays give the members by position and objects by name, and one list may mix both: the second
  // entry names username first and still reads as v, q, bea.
  must(meta_put(s(), kAperteDaDire, as_bytes(R"([["u","p","anna"],{"username":"bea","uid":"v","peer":"q"}])")));
  EXPECT_EQ(must(pending_a_vista_views_read(s())), (std::vector<protocol::VisioneInAttesa>{{"c", true, "u", 4, {"A"}}}));
  EXPECT_EQ(must(a_vista_openings_to_tell(s())),
            (std::vector<protocol::ApertaDaDire>{{"u", "p", "anna"}, {"v", "q", "bea"}}));
}

TEST_F(AVistaRegistriTest, ToldSignalsLeaveTheListUntilItIsEmpty) {
  EXPECT_EQ(must(a_vista_views_to_tell(s())), std::vector<protocol::MessageBody>{});
  // The entry for a stands twice, and telling it once must remove both copies.
  std::vector<protocol::MessageBody> bodies = {visione("a", 1), visione("b", 0), visione("a", 1)};
  must(meta_put(s(), kVisioniDaDire, as_bytes(protocol::json::to_json(bodies))));
  auto before = sealed(kVisioniDaDire);
  // The count is part of the comparison: a with 2 left matches neither entry with 1 left, so
  // nothing is rewritten.
  must(a_vista_view_told(s(), visione("a", 2)));
  EXPECT_EQ(sealed(kVisioniDaDire), before);
  must(a_vista_view_told(s(), visione("a", 1)));
  EXPECT_EQ(must(a_vista_views_to_tell(s())), std::vector<protocol::MessageBody>{visione("b", 0)});
  must(a_vista_view_told(s(), visione("b", 0)));
  EXPECT_EQ(raw(kVisioniDaDire), std::nullopt);
}

TEST_F(AVistaRegistriTest, ToldOpeningsCompareEveryMember) {
  must(meta_put(s(), kAperteDaDire, as_bytes(R"([["u","p","anna"],["u","p","bea"]])")));
  auto before = sealed(kAperteDaDire);
  // Names compare with case, so ANNA is not anna and the list keeps its sealed bytes.
  must(a_vista_opening_told(s(), {"u", "p", "ANNA"}));
  EXPECT_EQ(sealed(kAperteDaDire), before);
  must(a_vista_opening_told(s(), {"u", "p", "anna"}));
  // The entry planted as an array is written back as an object once the list is rewritten.
  EXPECT_EQ(raw(kAperteDaDire), R"([{"uid":"u","peer":"p","username":"bea"}])");
  must(a_vista_opening_told(s(), {"u", "p", "bea"}));
  EXPECT_EQ(raw(kAperteDaDire), std::nullopt);
}

TEST_F(AVistaRegistriTest, UnreadableListsToTellReadAsEmpty) {
  must(meta_put(s(), kVisioniDaDire, as_bytes("[{\"kind\":\"nessuno\"}]")));
  // Two members where three are needed make the whole list unreadable, just as the unknown kind
  // does above.
  must(meta_put(s(), kAperteDaDire, as_bytes("[[\"u\",\"p\"]]")));
  EXPECT_EQ(must(a_vista_views_to_tell(s())), std::vector<protocol::MessageBody>{});
  EXPECT_EQ(must(a_vista_openings_to_tell(s())), std::vector<protocol::ApertaDaDire>{});
}

TEST_F(AVistaRegistriTest, LocalWipeForgetsPendingViews) {
  must(record("c", false, "u", 1, {"A"}));
  must(store_wipe_all(s()));
  EXPECT_EQ(must(pending_a_vista_views_read(s())), std::vector<protocol::VisioneInAttesa>{});
  // Opening the file again shows that the wipe reached the disk and not only the open store.
  reopen();
  EXPECT_EQ(raw(kVisioniInAttesa), std::nullopt);
}

}  // namespace
}  // namespace qv::store
