/*
 * Covers reactions, votes and the message timer of a group. A member's entry is stored under a
 * blind index, and the real name is sealed together with the emoji or ballot as a length-prefixed
 * pair, so the lists take names from the opened payload. A new entry replaces the member's old one
 * and an empty one withdraws it. Entries that cannot be read are skipped one by one with a log
 * line, so a single bad row does not hide the others.
 */
#include "qv/store/gruppi/reazioni_di_gruppo.hpp"

#include "magazzino_di_prova.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/migrazioni.hpp"
#include "qv/store/base/sealed_blob.hpp"

namespace qv::store {
namespace {

using test::must;
using Reactions = std::vector<std::pair<std::string, std::string>>;

class ReazioniDiGruppoTest : public ::testing::Test {
 protected:
  Store store = must(store_open_in_memory(test::root_key(1)));

  // Binds who as it is, without the blind index, and seals any payload. The row therefore need not
  // be consistent, and the tests can see which part the list relies on.
  void put_raw_reaction(std::string_view who, ByteView payload) {
    auto key = must(scope_key_get_or_create(store, scope_gruppo("g")));
    auto stmt = must(store.connection().prepare(
        "INSERT INTO group_reactions (group_id, msg_uid, who, sealed, at_ms) VALUES ('g', 'm', ?1, ?2, 1)"));
    stmt.bind_all(who, seal_blob(key.expose(), payload));
    must(stmt.run());
  }
};

TEST_F(ReazioniDiGruppoTest, NewReactionReplacesTheMembersOld) {
  must(group_reaction_put(store, "g", "m", "anna", "👍", 10));
  must(group_reaction_put(store, "g", "m", "bruno", "😂", 15));
  must(group_reaction_put(store, "g", "m", "anna", "❤️", 20));
  // The list follows time: anna's replacement at 20 moves her behind bruno at 15, although she
  // reacted first.
  EXPECT_EQ(must(group_reactions_list(store, "g", "m")), (Reactions{{"bruno", "😂"}, {"anna", "❤️"}}));
  EXPECT_EQ(test::query_i64(store.connection(), "SELECT at_ms FROM group_reactions WHERE at_ms > 15"), 20);
  // The member is on disk only behind the blind index.
  EXPECT_EQ(test::query_i64(store.connection(), "SELECT COUNT(*) FROM group_reactions WHERE who = 'anna'"), 0);
}

TEST_F(ReazioniDiGruppoTest, EmptyEmojiWithdraws) {
  // Withdrawing a reaction that was never made is accepted and does nothing.
  must(group_reaction_put(store, "g", "m", "anna", "", 5));
  must(group_reaction_put(store, "g", "m", "anna", "👍", 10));
  must(group_reaction_put(store, "g", "m", "anna", "", 11));
  EXPECT_EQ(must(group_reactions_list(store, "g", "m")), Reactions{});
}

// Three rows, in two groups and two tables, share one value of who. The index depends on the
// member and not on the group id or the kind of entry.
TEST_F(ReazioniDiGruppoTest, OneMemberHasOneBlindIndexInEveryGroup) {
  must(group_vote_put(store, "g1", "p", "anna", Bytes{1}, 1));
  must(group_vote_put(store, "g2", "q", "anna", Bytes{2}, 1));
  must(group_reaction_put(store, "g2", "q", "anna", "👍", 1));
  EXPECT_EQ(test::query_i64(store.connection(),
                            "SELECT COUNT(DISTINCT who) FROM (SELECT who FROM group_votes UNION ALL "
                            "SELECT who FROM group_reactions)"),
            1);
  using Votes = std::vector<std::pair<std::string, Bytes>>;
  EXPECT_EQ(must(group_votes_list(store, "g1", "p")), (Votes{{"anna", Bytes{1}}}));
  // An empty ballot plays the part of the empty emoji and removes the vote.
  must(group_vote_put(store, "g1", "p", "anna", Bytes{}, 2));
  EXPECT_EQ(must(group_votes_list(store, "g1", "p")), Votes{});
}

TEST_F(ReazioniDiGruppoTest, EmojiThatIsNotUtf8ListsEmpty) {
  // The column holds "x" but the list says "anna", so the name comes from the sealed payload. A
  // bad emoji only empties its own text, while a bad member name makes the whole entry unreadable,
  // as the next test shows.
  put_raw_reaction("x", join_len16_prefixed(as_bytes("anna"), Bytes{0xff}));
  EXPECT_EQ(must(group_reactions_list(store, "g", "m")), (Reactions{{"anna", ""}}));
}

TEST_F(ReazioniDiGruppoTest, UnreadableEntryIsSkippedWithALogLineAndTheOthersStay) {
  struct Case {
    std::string name;
    Bytes sealed;
  };
  auto key = must(scope_key_get_or_create(store, scope_gruppo("g")));
  auto sealed = [&](const Bytes& payload) { return seal_blob(key.expose(), payload); };
  // The payload starts with a two-byte length. One byte cannot hold it; a length of 5 with two
  // bytes left runs past the end; a length of 1 yields the member 0xff. The last payload is well
  // formed but sealed under a key that is not the group's.
  const Case cases[] = {
      {"shorter than the length field", sealed(Bytes{0x00})},
      {"the length runs past the end", sealed(Bytes{0x00, 0x05, 'a', 'b'})},
      {"the member is not UTF-8", sealed(Bytes{0x00, 0x01, 0xff, 'x'})},
      {"sealed under another key", seal_blob(test::root_key(9).expose(), join_len16_prefixed(as_bytes("dora"), Bytes{1}))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    must(store.connection().exec("DELETE FROM group_reactions; DELETE FROM group_votes"));
    must(group_reaction_put(store, "g", "m", "anna", "👍", 1));
    must(group_reaction_put(store, "g", "m", "dora", "😂", 2));
    must(group_vote_put(store, "g", "m", "anna", Bytes{1}, 1));
    must(group_vote_put(store, "g", "m", "dora", Bytes{2}, 2));
    for (auto table : {"group_reactions", "group_votes"}) {
      // Only dora's entries have time 2, so anna's remain intact in both tables.
      auto stmt = must(store.connection().prepare(fmt::format("UPDATE {} SET sealed = ?1 WHERE at_ms = 2", table)));
      must(stmt.bind(1, c.sealed).run());
    }

    // Starts after the setup, so the two events come from the two lists, one for each skipped
    // entry.
    test::LoggedEvents logged;
    EXPECT_EQ(must(group_reactions_list(store, "g", "m")), (Reactions{{"anna", "👍"}}));
    using Votes = std::vector<std::pair<std::string, Bytes>>;
    EXPECT_EQ(must(group_votes_list(store, "g", "m")), (Votes{{"anna", Bytes{1}}}));
    EXPECT_EQ(logged.events.size(), 2u);
  }
}

TEST_F(ReazioniDiGruppoTest, MemberThatIsNotUtf8IsRefused) {
  // The hex escape ends at 'n', which is not a hex digit, so the string holds the single byte 0xff
  // between "an" and "na".
  const std::string bad = "an\xffna";
  // Both writes run while the list is built, before the first check, so the count below covers the
  // two of them. Refusing here matters because the lists would skip such an entry later.
  for (auto refused : {group_reaction_put(store, "g", "m", bad, "👍", 1), group_vote_put(store, "g", "m", bad, Bytes{1}, 1)}) {
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, StoreError::Kind::InvalidValue);
  }
  EXPECT_EQ(test::query_i64(store.connection(),
                            "SELECT (SELECT COUNT(*) FROM group_reactions) + (SELECT COUNT(*) FROM group_votes)"),
            0);
}

TEST_F(ReazioniDiGruppoTest, GroupWithoutKeyListsNothing) {
  must(group_reaction_put(store, "g", "m", "anna", "👍", 10));
  // The reaction row is still in the table, but with no key the list is empty and not an error.
  must(scope_key_destroy(store, scope_gruppo("g")));
  EXPECT_EQ(must(group_reactions_list(store, "g", "m")), Reactions{});
}

TEST_F(ReazioniDiGruppoTest, TimerReadsZeroWithoutARow) {
  EXPECT_EQ(must(group_timer_get(store, "g")), 0u);
  must(group_timer_put(store, "g", 3600, 1));
  EXPECT_EQ(must(group_timer_get(store, "g")), 3600u);
  must(group_timer_put(store, "g", 0, 2));
  EXPECT_EQ(must(group_timer_get(store, "g")), 0u);
  // 4294967297 is 2^32 + 1, more than the 32-bit result can hold; the read keeps the low 32 bits,
  // which gives 1.
  must(store.connection().exec("UPDATE group_timers SET seconds = 4294967297"));
  EXPECT_EQ(must(group_timer_get(store, "g")), 1u);
}

// The length covers only the first part: "chi" is stored with length 3, and the bytes after it, 9
// and 8, come back as the rest without a length of their own.
TEST(SplitLen16Prefixed, UndoesTheJoin) {
  auto joined = join_len16_prefixed(as_bytes("chi"), Bytes{9, 8});
  auto split = must(split_len16_prefixed(joined));
  EXPECT_EQ(split.first, "chi");
  EXPECT_EQ(split.second, (Bytes{9, 8}));
}

}  // namespace
}  // namespace qv::store
