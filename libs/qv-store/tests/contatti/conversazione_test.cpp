/*
 * Exercises what is stored per conversation: reactions, read marks, the read position and drafts.
 * Reactions and drafts are sealed under the conversation's key; a reaction's payload is the
 * reactor with a two-byte length in front, followed by the reaction itself. Two tests write sealed
 * records straight through SQL, to plant damaged or differently shaped ones, and then check that
 * reading leaves out those it can't use without failing.
 */
#include "qv/store/contatti/conversazione.hpp"

#include "qv/store/base/keys.hpp"
#include "qv/store/base/migrazioni.hpp"
#include "qv/store/base/sealed_blob.hpp"
#include "righe_di_prova.hpp"

namespace qv::store::test {
namespace {

class ConversazioneTest : public StoreTest {
 protected:
  Result<bool> conversation_key_present(Store& store) {
    // Only looks the key up: the get-or-create call would make the very key whose absence is
    // tested.
    QV_TRY(auto key, scope_key_get(store, KeyScope::peer(kAnna)));
    return key.has_value();
  }
  protocol::IdentityAddress anna = address(kAnna);
  protocol::IdentityAddress bruno = address(kBruno);
};

TEST_F(ConversazioneTest, OneReactionPerPersonAndMessageOldestFirst) {
  auto store = open();
  must(put_reaction(store, anna, "m1", as_bytes("carla"), "👍", 30));
  EXPECT_TRUE(must(conversation_key_present(store)));
  must(put_reaction(store, anna, "m1", as_bytes("dario"), "😂", 20));
  // Same person and same message, so this replaces the reaction of time 30. The one on "m2" below
  // must not show up under "m1".
  must(put_reaction(store, anna, "m1", as_bytes("carla"), "❤", 40));
  must(put_reaction(store, anna, "m2", as_bytes("carla"), "x", 10));
  std::vector<std::pair<Bytes, std::string>> expected{{Bytes{'d', 'a', 'r', 'i', 'o'}, "😂"},
                                                      {Bytes{'c', 'a', 'r', 'l', 'a'}, "❤"}};
  EXPECT_EQ(must(reactions_of_message(store, anna, "m1")), expected);
  // An empty reaction withdraws the person's earlier one.
  must(put_reaction(store, anna, "m1", as_bytes("dario"), "", 50));
  EXPECT_EQ(must(reactions_of_message(store, anna, "m1")).size(), 1u);
  EXPECT_TRUE(must(reactions_of_message(store, bruno, "m1")).empty());
  // The person index does not depend on the conversation.
  must(put_reaction(store, bruno, "m1", as_bytes("carla"), "x", 1));
  // carla now has a row for "m1" in both conversations, and both must carry the same index value.
  EXPECT_EQ(query_i64(store.connection(), "SELECT COUNT(DISTINCT who) FROM reactions WHERE msg_uid = 'm1'"), 1);
}

TEST_F(ConversazioneTest, RemovingAReactionNeedsNoConversationKey) {
  auto store = open();
  // Writing a reaction creates the conversation key when there is none; withdrawing one must not.
  must(put_reaction(store, anna, "m1", as_bytes("carla"), "", 1));
  EXPECT_FALSE(must(conversation_key_present(store)));
}

TEST_F(ConversazioneTest, LongReactorIsCutOnACharacterBoundaryAndStaysReadable) {
  auto store = open();
  // Each "è" is two bytes, so this makes 70,000 bytes. A two-byte length allows 65,535, which
  // would split a character, so the cut falls at 65,534.
  std::string who;
  while (who.size() < 70'000) who += "è";
  must(put_reaction(store, anna, "m1", as_bytes(who), "ok", 1));
  auto got = must(reactions_of_message(store, anna, "m1"));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(std::string(got[0].first.begin(), got[0].first.end()), who.substr(0, 65'534));
  EXPECT_EQ(got[0].second, "ok");

  struct Cut {
    std::string text;
    std::size_t kept;
  };
  // 65,534 letters and an "è" come to 65,536 bytes, so the whole "è" goes. After 65,535 letters
  // the limit already falls between two characters, and nothing more is lost.
  const Cut cuts[] = {
      {std::string(65'534, 'a') + "b", 65'535},
      {std::string(65'534, 'a') + "è", 65'534},
      {std::string(65'535, 'a') + "è", 65'535},
      {"èa", 3},
  };
  for (const auto& c : cuts) {
    auto parts = must(split_len16_prefixed(join_len16_prefixed(as_bytes(c.text), as_bytes("r"))));
    EXPECT_EQ(parts.first.size(), c.kept);
    EXPECT_EQ(parts.second, Bytes{'r'});
  }
  // One byte is too short for the length itself; the next value announces three bytes and holds
  // one.
  EXPECT_FALSE(split_len16_prefixed(Bytes{0}));
  EXPECT_FALSE(split_len16_prefixed(Bytes{0, 3, 'a'}));
}

TEST_F(ConversazioneTest, UnreadableReactionIsSkippedWithALogLineAndTheOthersStay) {
  struct Case {
    std::string name;
    Bytes payload;
    bool other_key;
  };
  // {0, 9, 'x'} announces nine bytes of reactor and holds one. In the last two the lengths are
  // right, but 0xff, a byte that can't occur in UTF-8, stands in the reactor or in the reaction.
  const Case cases[] = {
      {"sealed under another key", join_len16_prefixed(as_bytes("dario"), as_bytes("ok")), true},
      {"length past the end", Bytes{0, 9, 'x'}, false},
      {"reactor not UTF-8", Bytes{0, 1, 0xff, 'o', 'k'}, false},
      {"reaction not UTF-8", Bytes{0, 1, 'd', 0xff}, false},
  };
  auto store = open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    must(store.connection().exec("DELETE FROM reactions"));
    must(put_reaction(store, anna, "m1", as_bytes("carla"), "👍", 1));
    must(put_reaction(store, anna, "m1", as_bytes("dario"), "😂", 2));
    must(put_reaction(store, anna, "m1", as_bytes("elsa"), "❤", 3));
    auto key = *must(scope_key_get(store, KeyScope::peer(kAnna)));
    // This overwrites dario's row, the middle one by time, so the expected list shows that reading
    // goes on past it.
    auto stmt = must(store.connection().prepare("UPDATE reactions SET sealed = ?1 WHERE at_ms = 2"));
    stmt.bind(1, seal_blob(c.other_key ? root_key(9).expose() : key.expose(), c.payload));
    must(stmt.run());

    // Starts after the writes, so the single event comes from the read.
    LoggedEvents logged;
    std::vector<std::pair<Bytes, std::string>> expected{{to_bytes("carla"), "👍"}, {to_bytes("elsa"), "❤"}};
    EXPECT_EQ(must(reactions_of_message(store, anna, "m1")), expected);
    ASSERT_EQ(logged.events.size(), 1u);
    EXPECT_EQ(logged.events[0].message, "reazione o voto illeggibile saltato");
  }
}

TEST_F(ConversazioneTest, ReactorThatIsNotUtf8IsRefused) {
  auto store = open();
  // Refused when written, since reading skips a reactor that is not UTF-8 and the reaction would
  // be lost without an error.
  auto refused = put_reaction(store, anna, "m1", Bytes{'d', 0xff}, "👍", 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, StoreError::Kind::InvalidValue);
  EXPECT_EQ(query_i64(store.connection(), "SELECT COUNT(*) FROM reactions"), 0);
  // Withdrawing writes no reactor, so it is not refused.
  must(put_reaction(store, anna, "m1", Bytes{'d', 0xff}, "", 2));
}

TEST_F(ConversazioneTest, ReadMarksKeepTheirFirstTimeAndPositionsOnlyGrow) {
  auto store = open();
  must(add_read_marks(store, anna, std::vector<std::string>{"u1", "u2"}, 10));
  must(add_read_marks(store, anna, std::vector<std::string>{"u2"}, 20));
  must(add_read_marks(store, anna, std::vector<std::string>{}, 30));
  auto marks = must(read_marks_of_peer(store, anna));
  // Sorted so that the test does not depend on the order in which the marks come back.
  std::sort(marks.begin(), marks.end());
  EXPECT_EQ(marks, (std::vector<std::string>{"u1", "u2"}));
  EXPECT_EQ(query_i64(store.connection(), "SELECT at_ms FROM read_marks WHERE msg_uid = 'u2'"), 10);
  EXPECT_TRUE(must(read_marks_of_peer(store, bruno)).empty());

  must(advance_read_position(store, anna, 500));
  // A position below the stored 500 is ignored without an error.
  must(advance_read_position(store, anna, 100));
  EXPECT_EQ(query_i64(store.connection(), "SELECT fino_a_ms FROM letture"), 500);
  must(advance_read_position(store, anna, 900));
  EXPECT_EQ(query_i64(store.connection(), "SELECT fino_a_ms FROM letture"), 900);
}

TEST_F(ConversazioneTest, DraftsOnePerConversationNewestFirst) {
  auto store = open();
  must(set_draft(store, anna, "prima", 10));
  must(set_draft(store, anna, "seconda", 30));
  must(set_draft(store, bruno, "altra", 20));
  EXPECT_EQ(must(list_drafts(store)),
            (std::vector<Bozza>{{std::string(kAnna), "seconda", 30}, {std::string(kBruno), "altra", 20}}));
  // Empty text removes Bruno's draft. The one left is Anna's, which then drops out of the list
  // with her key.
  must(set_draft(store, bruno, "", 40));
  EXPECT_EQ(must(list_drafts(store)).size(), 1u);
  must(scope_key_destroy(store, KeyScope::peer(kAnna)));
  EXPECT_TRUE(must(list_drafts(store)).empty());
}

TEST_F(ConversazioneTest, DraftsReadInBothRecordForms) {
  auto store = open();
  struct Form {
    const char* json;
    bool reads;
  };
  // A draft reads as an array of peer and text or as an object, where an extra key is ignored.
  // Without the text it is left out and the listing still succeeds.
  for (auto f : {Form{R"(["realm:x","dall'array"])", true}, Form{R"({"peer":"realm:x","text":"t","altro":1})", true},
                 Form{R"(["realm:x"])", false}, Form{R"({"peer":"realm:x"})", false}}) {
    auto key = must(scope_key_get_or_create(store, KeyScope::peer(kAnna)));
    // Each form replaces the row of the one before, so the list holds one draft or none.
    auto stmt = must(store.connection().prepare("INSERT OR REPLACE INTO drafts (peer_idx, sealed, at_ms) VALUES (?1, ?2, 1)"));
    stmt.bind_all(peer_idx_of(store, kAnna), seal_blob(key.expose(), as_bytes(f.json)));
    must(stmt.run());
    EXPECT_EQ(must(list_drafts(store)).size(), f.reads ? 1u : 0u) << f.json;
  }
  EXPECT_EQ(protocol::json::to_json(SealedDraft{"p", "t"}), R"({"peer":"p","text":"t"})");
}

}  // namespace
}  // namespace qv::store::test
