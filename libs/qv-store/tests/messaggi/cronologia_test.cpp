/*
 * Tests reading messages back: the page of one conversation, its last shown message, the check on
 * the newest incoming line, the lookup by uid and the search over all conversations. The tests
 * write rows with chosen times and states, spoil some by breaking the sealed body or destroying
 * the conversation's key, and check which ids come back in which order. Rows that do not open are
 * passed over without an error. Ids are numbered per table, so a one-to-one row and a group row
 * may share one.
 */
#include "qv/store/messaggi/cronologia.hpp"

#include "qv/store/messaggi/senza_frame.hpp"

#include "righe_di_prova.hpp"

namespace qv::store::test {
namespace {

class CronologiaTest : public StoreTest {
 protected:
  protocol::IdentityAddress anna = address(kAnna);
  protocol::IdentityAddress bruno = address(kBruno);
};

// Enters the row in the call register as already seen. The id is that of the message row, so the
// message is stored first.
void put_in_register(Store& store, std::int64_t id) {
  auto stmt = must(store.connection().prepare("INSERT INTO registro_chiamate (id, non_vista) VALUES (?1, 0)"));
  stmt.bind(1, id);
  must(stmt.run());
}

// Sixty zero bytes are not a valid seal, so the row no longer opens, while its other columns and
// its place in the table stay.
void break_row(Store& store, std::int64_t id) {
  must(store.connection().exec(fmt::format("UPDATE messages SET sealed_body = zeroblob(60) WHERE id = {}", id)));
}

std::vector<std::int64_t> ids_of(const std::vector<StoredMessage>& list) {
  std::vector<std::int64_t> out;
  for (const auto& m : list) out.push_back(m.id);
  return out;
}

protocol::RigaDiSistema non_aperto() { return {protocol::RigaDiSistema::MessaggioNonAperto{}}; }
protocol::RigaDiSistema schermata() { return {protocol::RigaDiSistema::SchermataFatta{}}; }

TEST_F(CronologiaTest, NewestMessagesComeOldestFirstWithoutDuplicateCallRows) {
  auto store = open();
  EXPECT_TRUE(must(list_messages_page(store, anna, 10)).empty());
  auto a = insert_message(store, kAnna, {.at_ms = 10});
  auto b = insert_message(store, kAnna, {.at_ms = 20, .speciale = fine_chiamata("c1")});
  put_in_register(store, b);
  // A second row for call c1, in the repeat state, is not listed: only b stands for the call.
  insert_message(store, kAnna, {.state = kChiamataDoppia, .at_ms = 25, .speciale = fine_chiamata("c1")});
  auto c = insert_message(store, kAnna, {.at_ms = 20});
  insert_message(store, kBruno, {.at_ms = 30});
  EXPECT_EQ(ids_of(must(list_messages_page(store, anna, 10))), (std::vector<std::int64_t>{a, b, c}));
  // b and c share time 20 and come in row order; a limit of 2 drops a, the oldest, not the last of
  // the list.
  EXPECT_EQ(ids_of(must(list_messages_page(store, anna, 2))), (std::vector<std::int64_t>{b, c}));
  EXPECT_TRUE(must(list_messages_page(store, anna, 0)).empty());
  // The largest limit does not fit the signed 64-bit integers SQLite works with, and must still
  // give all three rows.
  auto page = must(list_messages_page(store, anna, UINT64_MAX));
  ASSERT_EQ(page.size(), 3u);
  EXPECT_TRUE(page[1].chiamata);
  // A row that does not open costs only itself.
  break_row(store, a);
  EXPECT_EQ(ids_of(must(list_messages_page(store, anna, 10))), (std::vector<std::int64_t>{b, c}));
  // Without its key the conversation reads as empty, not as an error.
  must(scope_key_destroy(store, KeyScope::peer(kAnna)));
  EXPECT_TRUE(must(list_messages_page(store, anna, 10)).empty());
}

TEST_F(CronologiaTest, LastShownMessagePassesOverWhatShowsNothing) {
  auto store = open();
  EXPECT_FALSE(must(last_shown_message(store, anna, true)));
  // A deleted row has no body and still counts as shown.
  auto deleted = insert_message(store, kAnna, {.at_ms = 1, .body = "", .deleted = true});
  auto call = insert_message(store, kAnna, {.at_ms = 2, .speciale = fine_chiamata("c1")});
  put_in_register(store, call);
  // A call end outside the register is still a call row.
  auto unregistered_call = insert_message(store, kAnna, {.at_ms = 3, .speciale = fine_chiamata("c2")});
  // The three rows from here on, blank text, a system line and a repeated call, are newer than the
  // rest and show nothing.
  insert_message(store, kAnna, {.at_ms = 4, .body = " \n "});
  insert_message(store, kAnna, {.outgoing = false, .state = kDiSistema, .at_ms = 5, .body = "", .sistema = schermata()});
  insert_message(store, kAnna, {.state = kChiamataDoppia, .at_ms = 6, .speciale = fine_chiamata("c1")});
  // The last argument says whether call rows count: without them the search goes back to the
  // deleted row at 1, with them it stops at 3.
  EXPECT_EQ(must(last_shown_message(store, anna, false))->id, deleted);
  EXPECT_EQ(must(last_shown_message(store, anna, true))->id, unregistered_call);
  // An empty body is no obstacle when there is an attachment.
  auto with_attachment = insert_message(store, kAnna, {.at_ms = 7, .attachment = allegato("a1"), .body = ""});
  EXPECT_EQ(must(last_shown_message(store, anna, false))->id, with_attachment);
}

TEST_F(CronologiaTest, NewestIncomingNonApertoLooksPastOtherSystemLines) {
  struct Row {
    bool outgoing;
    std::optional<protocol::RigaDiSistema> sistema;
    bool broken = false;
  };
  struct Case {
    const char* name;
    std::vector<Row> rows;
    bool expected;
  };
  const Case cases[] = {
      {"nothing", {}, false},
      {"the line alone", {{false, non_aperto()}}, true},
      {"the line under other system lines", {{false, non_aperto()}, {false, schermata()}, {false, schermata()}}, true},
      {"a message after the line", {{false, non_aperto()}, {false, std::nullopt}}, false},
      {"own messages do not count", {{false, non_aperto()}, {true, std::nullopt}}, true},
      {"only other system lines", {{false, schermata()}}, false},
      {"a row that does not open is passed over", {{false, non_aperto()}, {false, std::nullopt, true}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = open();
    // The database may still hold the rows of the case before, so each case clears them.
    must(store.connection().exec("DELETE FROM messages"));
    insert_message(store, kBruno, {.outgoing = false, .state = kRicevuto});
    for (const auto& r : c.rows) {
      // All these rows get the system state, even those with no system content, so the cases
      // differ in direction, in content and in whether the row opens.
      const auto id = insert_message(store, kAnna, {.outgoing = r.outgoing, .state = kDiSistema, .sistema = r.sistema});
      if (r.broken) break_row(store, id);
    }
    EXPECT_EQ(must(newest_incoming_is_non_aperto(store, anna)), c.expected);
  }
}

TEST_F(CronologiaTest, MessageByUidKeepsToTheAskedDirection) {
  auto store = open();
  auto mine = insert_message(store, kAnna, {.outgoing = true, .state = kInviato, .uid = "u"});
  auto theirs = insert_message(store, kAnna, {.outgoing = false, .state = kRicevuto, .uid = "v"});
  // Bruno's incoming row has the uid u as well; asking Anna's conversation for an incoming u must
  // still find nothing.
  insert_message(store, kBruno, {.outgoing = false, .state = kRicevuto, .uid = "u"});
  auto key = must(scope_key_get(store, KeyScope::peer(kAnna)));
  struct Case {
    std::string_view uid;
    Direzione direzione;
    std::optional<std::int64_t> expected;
  };
  const Case cases[] = {
      {"u", Direzione::SoloUscenti, mine}, {"u", Direzione::SoloEntranti, std::nullopt},
      {"u", Direzione::Entrambe, mine},    {"v", Direzione::SoloEntranti, theirs},
      {"v", Direzione::SoloUscenti, std::nullopt}, {"w", Direzione::Entrambe, std::nullopt},
  };
  for (const auto& c : cases) {
    auto found = must(messages_of_peer(store, kAnna, key->expose(), c.uid, c.direzione));
    ASSERT_EQ(found.has_value(), c.expected.has_value()) << c.uid;
    if (found) {
      EXPECT_EQ(found->first, *c.expected);
      EXPECT_EQ(found->second.uid, c.uid);
    }
  }
  // A row that does not open holds no uid to match, and the others are still found.
  break_row(store, theirs);
  EXPECT_FALSE(must(messages_of_peer(store, kAnna, key->expose(), "v", Direzione::Entrambe)));
  EXPECT_EQ(must(messages_of_peer(store, kAnna, key->expose(), "u", Direzione::Entrambe))->first, mine);
}

TEST_F(CronologiaTest, SearchOverEveryConversationMergesByTime) {
  auto store = open();
  EXPECT_TRUE(must(search_all_messages(store, "ciao", 10)).empty());
  auto one_old = insert_message(store, kAnna, {.at_ms = 100, .body = "Ciao vecchio"});
  auto group_new = insert_group_message(store, "g1", {.at_ms = 300});
  auto one_tie = insert_message(store, kBruno, {.at_ms = 200, .body = "CIAO pari"});
  // Same time as the row in Bruno's conversation: the one-to-one row ranks first.
  auto group_tie = insert_group_message(store, "g2", {.at_ms = 200});
  insert_message(store, kAnna, {.at_ms = 250, .body = "altro"});
  // The text matches, but a call row is no hit.
  insert_message(store, kAnna, {.at_ms = 260, .body = "ciao", .speciale = fine_chiamata("c1")});
  insert_group_message(store, "g3", {.at_ms = 270});
  // Without its key the group's row at 270 cannot be read, and the search goes on without it.
  must(scope_key_destroy(store, scope_gruppo("g3")));

  auto hits = must(search_all_messages(store, "CIAO", 10));
  EXPECT_EQ(ids_of(hits), (std::vector<std::int64_t>{group_new, one_tie, group_tie, one_old}));
  ASSERT_EQ(hits.size(), 4u);
  EXPECT_EQ(hits[0].group_id, "g1");
  // The insert gave only a time: sender and text are the helper's own, and that text is what lets
  // the group rows match.
  EXPECT_EQ(hits[0].message.peer, kAnna);
  EXPECT_EQ(hits[0].message.body, "ciao a tutti");
  EXPECT_FALSE(hits[1].group_id);
  EXPECT_EQ(ids_of(must(search_all_messages(store, "ciao", 2))), (std::vector<std::int64_t>{group_new, one_tie}));
  EXPECT_TRUE(must(search_all_messages(store, "ciao", 0)).empty());
  // An empty text finds nothing rather than everything.
  EXPECT_TRUE(must(search_all_messages(store, "", 10)).empty());

  // A row that does not open, in a group or one-to-one, is passed over.
  must(store.connection().exec(fmt::format("UPDATE group_messages SET sealed = zeroblob(60) WHERE id = {}", group_tie)));
  EXPECT_EQ(must(search_all_messages(store, "ciao", 10)).size(), 3u);
  break_row(store, one_old);
  EXPECT_EQ(ids_of(must(search_all_messages(store, "ciao", 10))), (std::vector<std::int64_t>{group_new, one_tie}));
}

// Rows come back newest by time whatever order they were written in, ties by the later row,
// and a limit keeps exactly the newest of them.
TEST_F(CronologiaTest, SearchKeepsTheNewestByTimeWhateverTheOrderOfTheRows) {
  auto store = open();
  const auto tie_old = insert_message(store, kAnna, {.at_ms = 500, .body = "ciao 1"});
  const auto oldest = insert_message(store, kAnna, {.at_ms = 100, .body = "ciao 2"});
  const auto middle = insert_message(store, kBruno, {.at_ms = 300, .body = "ciao 3"});
  const auto tie_new = insert_message(store, kAnna, {.at_ms = 500, .body = "ciao 4"});
  // Newest of all, but without the searched text: it must not take up a place in the limit.
  insert_message(store, kAnna, {.at_ms = 600, .body = "altro"});
  const auto later = insert_message(store, kBruno, {.at_ms = 400, .body = "ciao 6"});
  const auto early = insert_message(store, kAnna, {.at_ms = 200, .body = "ciao 7"});
  const std::vector<std::int64_t> newest_first = {tie_new, tie_old, later, middle, early, oldest};
  // Taking the last matching rows written would be wrong here: with a limit of 2 they are those at
  // 200 and 400, while the two newest are both at 500. The last round asks for one more than there
  // are.
  for (std::uint64_t limit = 1; limit <= newest_first.size() + 1; ++limit) {
    const auto expected = std::vector<std::int64_t>(
        newest_first.begin(), newest_first.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(limit, newest_first.size())));
    EXPECT_EQ(ids_of(must(search_all_messages(store, "ciao", limit))), expected) << limit;
  }
}

// Group rows as well, in any group and in any order, with a one-to-one row ranked before a group
// row of the same time and the later group row before the earlier.
TEST_F(CronologiaTest, SearchKeepsTheNewestGroupRowsByTimeWhateverTheOrderOfTheRows) {
  auto store = open();
  // The tied group rows lie in different groups, so their order has to hold across groups and not
  // just within one.
  const auto group_tie_old = insert_group_message(store, "g1", {.at_ms = 500});
  const auto group_oldest = insert_group_message(store, "g2", {.at_ms = 100});
  const auto one_tie = insert_message(store, kAnna, {.at_ms = 500, .body = "ciao 1"});
  const auto group_tie_new = insert_group_message(store, "g2", {.at_ms = 500});
  const auto group_later = insert_group_message(store, "g1", {.at_ms = 400});
  const auto one_early = insert_message(store, kBruno, {.at_ms = 200, .body = "ciao 2"});
  const auto group_middle = insert_group_message(store, "g3", {.at_ms = 300});
  // The times run 500, 500, 500, 400, 300, 200, 100. Limits 1 and 2 cut through the three-way tie,
  // so the ranking must hold before the cut: a limit of 2 keeps the one-to-one row and the later
  // group row.
  const std::vector<std::int64_t> newest_first = {one_tie,      group_tie_new, group_tie_old, group_later,
                                                  group_middle, one_early,     group_oldest};
  for (std::uint64_t limit = 1; limit <= newest_first.size() + 1; ++limit) {
    const auto expected = std::vector<std::int64_t>(
        newest_first.begin(), newest_first.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(limit, newest_first.size())));
    EXPECT_EQ(ids_of(must(search_all_messages(store, "ciao", limit))), expected) << limit;
  }
}

}  // namespace
}  // namespace qv::store::test
