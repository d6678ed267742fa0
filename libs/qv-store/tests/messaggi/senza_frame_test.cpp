/*
 * Checks how outgoing message rows move between states, and how the senza_frame table marks the
 * rows of which no copy has gone out yet. A mark is keyed by gruppo (0 for messages, 1 for
 * group_messages) and row id, since the two tables number their rows separately. The tests insert
 * rows in a chosen state, add marks by hand or through row_mark_sending, run one store call, then
 * read back both state and mark, because two rows in the same state can differ by the mark alone.
 * From there they go on to the queue listings built on marks, the recovery of sends cut short by a
 * stop, the chi_c_era list kept beside a group row, and the reason stored on a group row.
 */
#include "qv/store/messaggi/senza_frame.hpp"

#include <functional>
#include <utility>

#include "qv/store/messaggi/messaggi.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/messaggi/outbox.hpp"
#include "qv/store/messaggi/righe.hpp"
#include "righe_di_prova.hpp"

namespace qv::store::test {
namespace {

class SenzaFrameTest : public StoreTest {};

// Selects the store call that the switch in the table test makes for a Move.
enum class Op { MarkSending, Requeue, MarkUnsent };

// One case: the row's table, state and mark before the call, the call itself, and the state and
// mark expected after it.
struct Move {
  const char* name;
  bool group;
  std::string_view state;
  // True when the row starts with a senza_frame entry, meaning no copy of it is out. Requeue and
  // MarkUnsent depend on it; MarkSending starts from an unmarked row too and adds the mark itself.
  bool marked;
  Op op;
  std::string_view state_after;
  bool marked_after;
  // The result expected from row_requeue. It is true even for a marked row that is already queued
  // and so ends where it began, and false when the mark is absent or the row is already sent.
  bool moved;
};

// Every guarded move from every state it may or may not start from, with and without a copy out.
const Move kMoves[] = {
    {"sending from queued", false, kInCoda, true, Op::MarkSending, kInInvio, true, true},
    {"sending marks an unmarked row", false, kInCoda, false, Op::MarkSending, kInInvio, true, true},
    {"sending again a row given up", false, kNonInviato, false, Op::MarkSending, kInInvio, true, true},
    {"sending again a row that did not open", false, kNonAperto, false, Op::MarkSending, kInInvio, true, true},
    {"sending a row being sent", false, kInInvio, true, Op::MarkSending, kInInvio, true, true},
    {"sending again a sent row", false, kInviato, false, Op::MarkSending, kInviato, false, false},
    {"sending again a delivered row", false, kConsegnato, false, Op::MarkSending, kConsegnato, false, false},
    {"sending again a sent group row", true, kInviato, false, Op::MarkSending, kInviato, false, false},
    {"requeue of an unmarked row", false, kInInvio, false, Op::Requeue, kInInvio, false, false},
    {"requeue of a sent row", false, kInviato, true, Op::Requeue, kInviato, true, false},
    {"requeue of a row being sent", false, kInInvio, true, Op::Requeue, kInCoda, true, true},
    {"requeue of a queued row", false, kInCoda, true, Op::Requeue, kInCoda, true, true},
    {"requeue of a group row", true, kInInvio, true, Op::Requeue, kInCoda, true, true},
    {"give up a queued row", false, kInCoda, true, Op::MarkUnsent, kNonInviato, false, true},
    {"give up a row being sent", false, kInInvio, true, Op::MarkUnsent, kInInvio, true, false},
    {"give up a row with a copy out", false, kInCoda, false, Op::MarkUnsent, kInCoda, false, false},
    {"give up a sent row", false, kInviato, true, Op::MarkUnsent, kInviato, true, false},
    {"give up a queued group row", true, kInCoda, true, Op::MarkUnsent, kNonInviato, false, true},
};

// All cases share one store, which works because each inserts a fresh row and looks at that row
// alone.
TEST_F(SenzaFrameTest, OutgoingRowsMoveOnlyAlongTheGuardedMoves) {
  auto store = open();
  for (const auto& m : kMoves) {
    SCOPED_TRACE(m.name);
    int gruppo = m.group ? 1 : 0;
    auto riga = m.group ? insert_group_message(store, "g1", {.state = m.state})
                        : insert_message(store, kAnna, {.state = m.state});
    // Setting the mark by hand allows pairs of state and mark that a normal send would not leave
    // behind, such as a sent row that is still marked.
    if (m.marked) must(senza_frame_add(store, gruppo, riga));
    // The ref names its table through the optional group id: present for group_messages, empty for
    // messages. It carries the same choice as gruppo.
    OutgoingRowRef ref{m.group ? std::optional<std::string>("g1") : std::nullopt, riga};
    switch (m.op) {
      // A refused move is not an error: for a row already sent or delivered the call still
      // succeeds, and the refusal shows only in the unchanged state and mark below.
      case Op::MarkSending: must(row_mark_sending(store, gruppo, riga)); break;
      case Op::Requeue: EXPECT_EQ(must(row_requeue(store, gruppo, riga)), m.moved); break;
      case Op::MarkUnsent: must(queued_row_mark_unsent(store, ref)); break;
    }
    EXPECT_EQ(state_of(store, gruppo, riga), m.state_after);
    EXPECT_EQ(must(senza_frame_has(store, gruppo, riga)), m.marked_after);
  }
}

TEST_F(SenzaFrameTest, MarksAreIdempotentAndLeaveWithTheirRows) {
  auto store = open();
  auto riga = insert_group_message(store, "g1", {.state = kInInvio});
  must(senza_frame_add(store, 1, riga));
  must(senza_frame_add(store, 1, riga));
  EXPECT_EQ(query_i64(store.connection(), "SELECT COUNT(*) FROM senza_frame"), 1);
  // Removing a mark that was never added must succeed as well, so callers need not check first.
  must(senza_frame_remove(store, 0, 999));

  // The quote inside the second name makes sure the stored list is escaped on writing and comes
  // back unchanged.
  std::vector<std::string> membri{"a", "b\"c"};
  must(ricorda_chi_c_era(store, riga, membri));
  EXPECT_EQ(must(chi_c_era_get(store, riga)), membri);
  // Plain SQL instead of a store call: the mark and the chi_c_era list have to go as a consequence
  // of the delete itself, whoever issues it.
  auto del = must(store.connection().prepare("DELETE FROM group_messages WHERE id = ?1"));
  del.bind(1, riga);
  must(del.run());
  EXPECT_FALSE(must(senza_frame_has(store, 1, riga)));
  EXPECT_FALSE(must(chi_c_era_get(store, riga)).has_value());
}

TEST_F(SenzaFrameTest, GivingUpAGroupRowDropsWhoWasThere) {
  auto store = open();
  auto riga = insert_group_message(store, "g1", {.state = kInCoda});
  must(senza_frame_add(store, 1, riga));
  // An empty list is a real value, distinct from no list. It reads back as present and empty here,
  // and as nullopt once the row is given up.
  must(ricorda_chi_c_era(store, riga, std::vector<std::string>{}));
  EXPECT_EQ(must(chi_c_era_get(store, riga)), std::vector<std::string>{});
  must(queued_row_mark_unsent(store, {std::string("g1"), riga}));
  EXPECT_FALSE(must(chi_c_era_get(store, riga)).has_value());
}

TEST_F(SenzaFrameTest, ChiCEraThatIsNotAListOfTextsIsASerializationError) {
  auto store = open();
  // Written straight to meta under the key "chi_c_era:" plus the row id. The value is well-formed
  // JSON but holds numbers, so the failure comes from the element type and not from broken syntax.
  must(meta_put(store, "chi_c_era:5", as_bytes("[1,2]")));
  auto got = chi_c_era_get(store, 5);
  // Must stop the test when it fails, since error() on the next line is meaningful only if got
  // holds an error.
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, StoreError::Kind::Serialization);
}

TEST_F(SenzaFrameTest, QueuedWithoutCopyNeedsTheMarkAndTheQueuedState) {
  auto store = open();
  auto sending = insert_message(store, kAnna, {.state = kInInvio});
  auto queued = insert_message(store, kAnna, {.state = kInCoda});
  auto unmarked = insert_message(store, kAnna, {.state = kInCoda});
  must(senza_frame_add(store, 0, sending));
  must(senza_frame_add(store, 0, queued));
  // A mark can be added for an id that has no row. The query below must then answer false, so the
  // mark alone is not taken as proof of a queued row.
  must(senza_frame_add(store, 0, 4242));
  EXPECT_FALSE(must(row_queued_without_copy(store, {std::nullopt, sending})));
  EXPECT_TRUE(must(row_queued_without_copy(store, {std::nullopt, queued})));
  EXPECT_FALSE(must(row_queued_without_copy(store, {std::nullopt, unmarked})));
  EXPECT_FALSE(must(row_queued_without_copy(store, {std::nullopt, 4242})));
}

// Each send reads the queue: its statements are parsed once, whatever rows they find.
TEST_F(SenzaFrameTest, TheListingsOfQueuedRowsAreNotParsedAgain) {
  auto store = open();
  auto a1 = insert_message(store, kAnna, {.at_ms = 10});
  auto g1 = insert_group_message(store, "g1", {.at_ms = 20});
  must(senza_frame_add(store, 0, a1));
  must(senza_frame_add(store, 1, g1));
  // Left unmarked: it serves only as the reference point for the earlier-rows listing, which finds
  // a1 before it.
  auto a2 = insert_message(store, kAnna, {.at_ms = 30});
  const auto anna = address(kAnna);
  const std::pair<const char*, std::function<void()>> listings[] = {
      {"all queued rows", [&] { (void)must(senza_frame_queued_rows(store)); }},
      {"earlier queued rows", [&] { (void)must(senza_frame_earlier_queued(store, a2)); }},
      {"a group's queued rows", [&] { (void)must(senza_frame_group_queued(store, "g1")); }},
      {"a peer has queued rows", [&] { (void)must(senza_frame_peer_has_queued(store, anna)); }},
  };
  for (const auto& [name, list] : listings) {
    SCOPED_TRACE(name);
    // The first call is left out of the measure, as it may still have to prepare its statement.
    // The counter is read after it, and three more calls must leave it where it was.
    list();
    const int before = statements_parsed_again(store.connection());
    for (int i = 0; i < 3; ++i) list();
    EXPECT_EQ(statements_parsed_again(store.connection()), before);
  }
}

// Insertion order and time order differ on purpose, so a listing that followed the wrong one would
// show.
TEST_F(SenzaFrameTest, ListingsOfQueuedRows) {
  auto store = open();
  auto a1 = insert_message(store, kAnna, {.at_ms = 30});
  auto g1 = insert_group_message(store, "g1", {.at_ms = 20});
  auto b1 = insert_message(store, kBruno, {.at_ms = 20});
  auto a2 = insert_message(store, kAnna, {.at_ms = 10});
  auto a_in = insert_message(store, kAnna, {.outgoing = false, .at_ms = 5});
  auto a3 = insert_message(store, kAnna, {.at_ms = 40});
  auto g2 = insert_group_message(store, "g2", {.at_ms = 50});
  for (auto r : {a1, b1, a2, a_in, a3}) must(senza_frame_add(store, 0, r));
  for (auto r : {g1, g2}) must(senza_frame_add(store, 1, r));
  // a3 keeps its mark but is no longer queued, so it drops out of the listings. a_in is marked too
  // and drops out because it is incoming.
  must(row_mark_sending(store, 0, a3));

  // Sorted by time: 10, 20, 20, 30, 50. The tie at 20 goes to g1, the first row of its table,
  // ahead of b1, which is the second row of its own and so has the higher id.
  std::vector<OutgoingRowRef> expected{{std::nullopt, a2}, {std::string("g1"), g1}, {std::nullopt, b1},
                                       {std::nullopt, a1}, {std::string("g2"), g2}};
  EXPECT_EQ(must(senza_frame_queued_rows(store)), expected);
  auto a4 = insert_message(store, kAnna, {.at_ms = 60});
  // Only rows of the same peer count, so b1 and the group rows are absent. The order is not that
  // of the full listing: a1 at time 30 comes before a2 at time 10.
  EXPECT_EQ(must(senza_frame_earlier_queued(store, a4)), (std::vector<std::int64_t>{a1, a2}));
  // An id without a row gives an empty list, not an error.
  EXPECT_TRUE(must(senza_frame_earlier_queued(store, 9999)).empty());
  EXPECT_EQ(must(senza_frame_group_queued(store, "g1")), std::vector<std::int64_t>{g1});

  auto anna = address(kAnna);
  EXPECT_TRUE(must(senza_frame_peer_has_queued(store, anna)));
  auto bruno = address(kBruno);
  // b1 is Bruno's only row, so giving it up must turn the answer for him to false.
  must(queued_row_mark_unsent(store, {std::nullopt, b1}));
  EXPECT_FALSE(must(senza_frame_peer_has_queued(store, bruno)));

  // The tag is "g:" plus the group id, or "p:" plus the hex of the peer index. The prefix keeps a
  // group and a peer apart even if the rest were equal. A missing row gives nullopt.
  EXPECT_EQ(must(row_conversation_tag(store, {std::string("g1"), g1})), "g:g1");
  EXPECT_EQ(must(row_conversation_tag(store, {std::nullopt, a1})), "p:" + peer_idx_of(store, kAnna).hex());
  EXPECT_EQ(must(row_conversation_tag(store, {std::nullopt, 9999})), std::nullopt);
}

// A stop in the middle of a send: one row had its copy queued in the outbox before the stop,
// the other had not gone out at all. After the restart the first waits for its outbox entry,
// the second is sent again from the start, and neither is given up nor settled as sent.
TEST_F(SenzaFrameTest, RestartInTheMiddleOfASendPutsRowsBackTheRightWay) {
  // Declared outside the block because the ids are needed after the first store has closed and the
  // same data is opened again.
  std::int64_t with_copy = 0, without_copy = 0, incoming = 0, group = 0;
  {
    auto store = open();
    with_copy = insert_message(store, kAnna, {.state = kInCoda, .uid = "u-copia"});
    without_copy = insert_message(store, kAnna, {.state = kInCoda, .uid = "u-niente"});
    // An incoming row in the sending state, without a mark. Recovery must neither move nor count
    // it.
    incoming = insert_message(store, kAnna, {.outgoing = false, .state = kInInvio, .uid = "u-in"});
    group = insert_group_message(store, "g1", {.state = kInCoda, .uid = "u-gruppo"});
    must(row_mark_sending(store, 0, with_copy));
    must(row_mark_sending(store, 0, without_copy));
    must(row_mark_sending(store, 1, group));
    // The outbox entry is written; the process stops before the row is unmarked.
    must(outbox_insert(store, as_bytes(R"({"via":"socket","uid":"u-copia"})"), 1));
  }
  auto store = open();
  auto queued = must(outbox_list(store));
  // Matches the whole quoted pair, closing quote included, so a uid that is just the beginning of
  // another does not count as found. It reads the list taken before recovery starts.
  auto in_outbox = [&](std::string_view uid) {
    for (const auto& e : queued)
      if (e.payload.find(fmt::format("\"uid\":\"{}\"", uid)) != std::string::npos) return true;
    return false;
  };
  // Three rows: with_copy, without_copy and group.
  EXPECT_EQ(must(recover_interrupted_sends(store, in_outbox)), 3);
  EXPECT_EQ(state_of(store, 0, with_copy), kInCoda);
  EXPECT_EQ(state_of(store, 0, without_copy), kInCoda);
  EXPECT_EQ(state_of(store, 0, incoming), kInInvio);
  EXPECT_EQ(state_of(store, 1, group), kInCoda);
  // Both direct rows are queued again, and the mark is what tells them apart: with_copy lost it
  // because its uid is in the outbox, so the resend listing below leaves it out.
  EXPECT_FALSE(must(senza_frame_has(store, 0, with_copy)));
  EXPECT_TRUE(must(senza_frame_has(store, 1, group)));

  // Same time: the lower id first, whichever table it is in.
  std::vector<OutgoingRowRef> resend{{std::string("g1"), group}, {std::nullopt, without_copy}};
  EXPECT_EQ(must(senza_frame_queued_rows(store)), resend);
  // The row whose copy is out can no longer be given up as if nobody had seen it.
  must(queued_row_mark_unsent(store, {std::nullopt, with_copy}));
  EXPECT_EQ(state_of(store, 0, with_copy), kInCoda);
}

TEST_F(SenzaFrameTest, RecoveryWithoutOutboxCopiesKeepsEveryMark) {
  auto store = open();
  auto a = insert_message(store, kAnna, {.state = kInInvio, .uid = "u1"});
  auto g = insert_group_message(store, "g1", {.state = kInInvio, .uid = "u2"});
  must(senza_frame_add(store, 0, a));
  must(senza_frame_add(store, 1, g));
  must(scope_key_destroy(store, KeyScope::peer(kBruno)));
  auto unreadable = insert_message(store, kBruno, {.state = kInInvio, .uid = "u3"});
  must(senza_frame_add(store, 0, unreadable));
  // Destroyed after the row is written, so the row is still there but its scope key is gone.
  must(scope_key_destroy(store, KeyScope::peer(kBruno)));
  // The callback says yes to every uid, yet the row whose key is gone keeps its mark. It is still
  // counted among the three, so a row that cannot be read does not stop the recovery of the
  // others.
  EXPECT_EQ(must(recover_interrupted_sends(store, [](std::string_view) { return true; })), 3);
  EXPECT_FALSE(must(senza_frame_has(store, 0, a)));
  EXPECT_TRUE(must(senza_frame_has(store, 0, unreadable)));
  // The first run left no row in the sending state, so a second one finds nothing to do.
  EXPECT_EQ(must(recover_interrupted_sends(store, [](std::string_view) { return false; })), 0);
}

// The recovery runs at every open: what it costs follows the rows that were being sent, not the
// history, so a store with thousands of other rows runs exactly as many steps as an empty one.
TEST_F(SenzaFrameTest, RecoveryAtOpenReadsOnlyTheRowsThatWereBeingSent) {
  // Fills the store with history rows, adds the same three interrupted sends, and returns the
  // steps counted around the recovery. With history 3000 each table gets 3000 rows; in messages,
  // row 1 is outgoing and in_coda, row 2 incoming and ricevuto, row 3 outgoing and inviato. None
  // of them is being sent or marked, so none should add to the cost.
  auto recovery_steps = [](Store& store, int history) {
    if (history > 0) must(store.connection().exec(fmt::format(
        "WITH RECURSIVE n (i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0})\n"
        "INSERT INTO messages (peer_idx, outgoing, sealed_body, at_ms, state)\n"
        "SELECT 'p', i % 2, x'00', i, CASE i % 3 WHEN 0 THEN 'inviato' WHEN 1 THEN 'in_coda' ELSE 'ricevuto' END FROM n;\n"
        "WITH RECURSIVE n (i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0})\n"
        "INSERT INTO group_messages (group_id, outgoing, sealed, at_ms, state) SELECT 'g', i % 2, x'00', i, 'inviato' FROM n;",
        history)));
    auto copied = insert_message(store, kAnna, {.state = kInInvio, .uid = "u-copia"});
    auto again = insert_message(store, kAnna, {.state = kInInvio, .uid = "u-niente"});
    auto group = insert_group_message(store, "g1", {.state = kInInvio, .uid = "u-gruppo"});
    for (auto [gruppo, riga] : {std::pair{0, copied}, {0, again}, {1, group}}) must(senza_frame_add(store, gruppo, riga));
    // Created after the inserts, so that filling the store does not enter the count.
    StepCount count(store.connection());
    EXPECT_EQ(must(recover_interrupted_sends(store, [](std::string_view uid) { return uid == "u-copia"; })), 3);
    EXPECT_FALSE(must(senza_frame_has(store, 0, copied)));
    EXPECT_TRUE(must(senza_frame_has(store, 0, again)));
    EXPECT_EQ(state_of(store, 1, group), kInCoda);
    return count.steps;
  };
  auto empty = open();
  // A second file in the test's folder, so that the two stores share no rows.
  auto full = must(store_open((folder_.path / "storia.qvdb").string(), root_key(1)));
  const auto without_history = recovery_steps(empty, 0);
  // Guards the comparison below, which would also hold if the counter had counted nothing in both
  // stores.
  EXPECT_GT(without_history, 0);
  EXPECT_EQ(recovery_steps(full, 3000), without_history);
}

TEST_F(SenzaFrameTest, ReasonOnAGroupRowIsWrittenOnlyWhenItChanges) {
  auto store = open();
  auto out = insert_group_message(store, "g1", {.state = kNonInviato});
  auto in = insert_group_message(store, "g1", {.outgoing = false, .state = "ricevuto"});
  std::optional<std::string> why("entrato_qualcuno");
  // True means that the row was found and can hold a reason, not that something was written: the
  // repeated call below returns true too.
  EXPECT_TRUE(must(group_message_set_perche_non_partito(store, "g1", out, why)));
  auto sealed_after_first = query_text(store.connection(), fmt::format("SELECT hex(sealed) FROM group_messages WHERE id = {}", out));
  EXPECT_TRUE(must(group_message_set_perche_non_partito(store, "g1", out, why)));
  // Comparing the sealed bytes, not the opened text, is what can reveal a needless rewrite, since
  // the text would be equal either way.
  EXPECT_EQ(query_text(store.connection(), fmt::format("SELECT hex(sealed) FROM group_messages WHERE id = {}", out)),
            sealed_after_first);
  EXPECT_EQ(must(group_message_load(store, out, "g1"))->perche_non_partito, why);
  // Incoming rows take no reason: the call returns false and the row stays without one.
  EXPECT_FALSE(must(group_message_set_perche_non_partito(store, "g1", in, why)));
  EXPECT_EQ(must(group_message_load(store, in, "g1"))->perche_non_partito, std::nullopt);
  // The row exists but belongs to g1, so naming another group must not reach it.
  EXPECT_FALSE(must(group_message_set_perche_non_partito(store, "g2", out, why)));
}

}  // namespace
}  // namespace qv::store::test
