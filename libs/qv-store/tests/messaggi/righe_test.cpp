/*
 * Tests the message rows of the store: which state changes are allowed, how unread counts are
 * kept, how rows are sealed, opened, paged and searched, and how the ends of calls are recognised.
 * Most tests insert rows with the shared helpers, call one function and read the rows back; to get
 * a row that can't be opened they overwrite its body or destroy its conversation's key. Where
 * fixed values would show little, the result is held against something independent: a recount in
 * SQL, a model in memory, or the number of SQLite steps taken beside a short and a long history.
 */
#include "qv/store/messaggi/righe.hpp"

#include <algorithm>
#include <functional>
#include <random>

#include <fmt/format.h>

#include "qv/protocol/comune/testo_unicode.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/base/migrazioni.hpp"
#include "qv/store/contatti/conversazione.hpp"
#include "qv/store/messaggi/non_letti.hpp"
#include "qv/store/messaggi/outbox.hpp"
#include "qv/store/messaggi/senza_frame.hpp"
#include "righe_di_prova.hpp"

namespace qv::store::test {
namespace {

class RigheTest : public StoreTest {
 protected:
  protocol::IdentityAddress anna = address(kAnna);
  protocol::IdentityAddress bruno = address(kBruno);
};

enum class Op { Unless, IfSending, Requeue, Duplicate };

struct StateCase {
  const char* name;
  std::string_view from;
  Op op;
  // Empty for Requeue and Duplicate, whose calls take no target state.
  std::string_view given;
  std::string_view after;
  // Compared only for IfSending and Requeue. For the other two the test looks at the resulting
  // state alone.
  bool changed;
};

// Each guard is shown letting a row through and, except for Duplicate, holding one back. A
// requeue, for example, takes rows that are sent or being sent, but not one that was given up or
// delivered.
const StateCase kStateCases[] = {
    {"delivered", kInviato, Op::Unless, kConsegnato, kConsegnato, true},
    {"a duplicate call row stays", kChiamataDoppia, Op::Unless, kConsegnato, kChiamataDoppia, false},
    {"accepted while sending", kInInvio, Op::IfSending, kInviato, kInviato, true},
    {"accepted when no longer sending", kNonInviato, Op::IfSending, kInviato, kNonInviato, false},
    {"send again a sent row", kInviato, Op::Requeue, {}, kInCoda, true},
    {"send again a row being sent", kInInvio, Op::Requeue, {}, kInCoda, true},
    {"a row given up is not requeued", kNonInviato, Op::Requeue, {}, kNonInviato, false},
    {"a delivered row is not requeued", kConsegnato, Op::Requeue, {}, kConsegnato, false},
    {"demote a call row", kRigaDiChiamata, Op::Duplicate, {}, kChiamataDoppia, true},
};

TEST_F(RigheTest, OneRowStateChangesFollowTheirGuards) {
  auto store = open();
  for (const auto& c : kStateCases) {
    SCOPED_TRACE(c.name);
    auto riga = insert_message(store, kAnna, {.state = c.from});
    switch (c.op) {
      case Op::Unless: must(set_message_state_unless(store, riga, c.given)); break;
      case Op::IfSending: EXPECT_EQ(must(set_state_if_sending(store, riga, c.given)), c.changed); break;
      case Op::Requeue: EXPECT_EQ(must(requeue_sent_message(store, riga)), c.changed); break;
      case Op::Duplicate: must(mark_call_row_duplicate(store, riga)); break;
    }
    EXPECT_EQ(state_of(store, 0, riga), c.after);
  }
}

// Every kind of write that moves a conversation's unread count, one after the other: the kept
// counter must agree with a count of the rows after each, and a counter that disagrees is
// rebuilt when the store opens.
TEST_F(RigheTest, UnreadCountersFollowEveryWriteAndAreRepairedAtOpen) {
  auto store = open();
  // Counts the rows themselves by the rule the kept counter has to follow: incoming, not a system
  // or call row, and strictly newer than the read position, which is 0 if none is stored. Rows in
  // the call register count only when calls is true.
  auto rows_count = [&](std::string_view peer, bool calls) {
    auto stmt = must(store.connection().prepare(
        "SELECT COUNT(*) FROM messages WHERE peer_idx = ?1 AND outgoing = 0"
        " AND state NOT IN ('di_sistema', 'riga_di_chiamata', 'chiamata_doppia')"
        " AND (?2 OR id NOT IN (SELECT id FROM registro_chiamate))"
        " AND at_ms > COALESCE((SELECT fino_a_ms FROM letture WHERE peer_idx = ?1), 0)"));
    stmt.bind_all(peer_idx_of(store, peer), calls ? 1 : 0);
    must(stmt.require_row());
    return must(stmt.i64(0));
  };
  // Changes the tables directly, without a store function in between, so the counters can follow
  // only through the triggers.
  auto sql = [&](std::string_view text, auto... args) {
    auto stmt = must(store.connection().prepare(text));
    stmt.bind_all(args...);
    must(stmt.run());
  };
  // Filled in order of insertion and used by index in the steps: 0 to 5 are the rows at 100 to
  // 600, and 6 is the system row at 800.
  std::vector<std::int64_t> ids;
  auto incoming = [&](std::int64_t at, std::string_view state = "ricevuto") {
    ids.push_back(insert_message(store, kAnna, {.outgoing = false, .state = state, .at_ms = at}));
  };
  const auto anna_idx = peer_idx_of(store, kAnna);
  const auto bruno_idx = peer_idx_of(store, kBruno);
  // The steps build on each other and can't be reordered. With calls included, anna's count stays
  // at 6 for the first four steps, then goes 5 after the demotion, 4 and 3 as the read position
  // advances, 2 after the deletion of the row at 500, unchanged for the next two, 1 after the
  // move, and 2 once the read position is forgotten and the row at 300 is unread again.
  const struct {
    const char* name;
    std::function<void()> write;
  } steps[] = {
      {"incoming rows", [&] { for (int at = 1; at <= 6; ++at) incoming(at * 100); }},
      {"an outgoing row and a system row", [&] {
         insert_message(store, kAnna, {.outgoing = true, .state = "inviato", .at_ms = 700});
         incoming(800, "di_sistema");
       }},
      {"a row enters the call register", [&] { sql("INSERT INTO registro_chiamate (id, non_vista) VALUES (?1, 1)", ids[0]); }},
      {"its register entry is written again", [&] {
         // The row is already registered, so this takes the update path of the upsert. It must not
         // take the message out of the count without calls a second time.
         sql("INSERT INTO registro_chiamate (id, non_vista) VALUES (?1, 0)"
             " ON CONFLICT (id) DO UPDATE SET non_vista = excluded.non_vista", ids[0]);
       }},
      {"a call row is demoted", [&] { sql("UPDATE messages SET state = 'chiamata_doppia' WHERE id = ?1", ids[1]); }},
      {"the read position advances", [&] { must(advance_read_position(store, anna, 250)); }},
      {"it advances again", [&] { must(advance_read_position(store, anna, 350)); }},
      {"a row is deleted", [&] { sql("DELETE FROM messages WHERE id = ?1", ids[4]); }},
      {"a row in the register is deleted", [&] { sql("DELETE FROM messages WHERE id = ?1", ids[0]); }},
      {"the register entry goes", [&] { sql("DELETE FROM registro_chiamate WHERE id = ?1", ids[0]); }},
      {"a row moves to another conversation", [&] {
         // The row at 600 leaves anna's count and enters bruno's, who has no read position, so one
         // write has to move two counters.
         sql("UPDATE messages SET peer_idx = ?2 WHERE id = ?1", ids[5], bruno_idx);
       }},
      {"the read position is forgotten", [&] { sql("DELETE FROM letture WHERE peer_idx = ?1", anna_idx); }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.write();
    for (bool calls : {false, true}) {
      EXPECT_EQ(must(count_unread(store, anna, calls)), rows_count(kAnna, calls)) << "calls " << calls;
      EXPECT_EQ(must(count_unread(store, bruno, calls)), rows_count(kBruno, calls)) << "calls " << calls;
    }
  }
  // Keeps the comparisons from passing on zeros alone: the rows at 300 and 400 are still unread at
  // this point.
  ASSERT_GT(rows_count(kAnna, true), 0);

  // Two kinds of damage: a wrong number for a real conversation, and a counter for a conversation
  // that has no rows. The repair answers true when it had something to correct, so a second run
  // answers false.
  sql("UPDATE non_letti SET tutti = 99 WHERE peer_idx = ?1", anna_idx);
  sql("INSERT INTO non_letti (peer_idx, tutti, fuori_registro) VALUES ('nessuno', 3, 3)");
  EXPECT_EQ(must(unread_counts_repair(store)), true);
  EXPECT_EQ(must(unread_counts_repair(store)), false);
  EXPECT_EQ(must(count_unread(store, anna, true)), rows_count(kAnna, true));
  // A store last checked under the triggers of another schema version is counted again at open.
  sql("UPDATE non_letti SET fuori_registro = fuori_registro + 1 WHERE peer_idx = ?1", bruno_idx);
  // The record names what the counters were last checked under. With a value that doesn't match,
  // opening the store counts again and corrects the number that was just raised by one.
  must(meta_put(store, kMetaNonLettiVerificati, as_bytes(std::string_view("27"))));
  auto reopened = open();
  EXPECT_EQ(must(count_unread(reopened, bruno, false)), rows_count(kBruno, false));
  EXPECT_EQ(must(unread_counts_repair(reopened)), false);
  // The reopening has already done the check, so the variant that runs once has nothing left to
  // do.
  EXPECT_FALSE(must(unread_counts_repair_once(reopened)));
}

// Under the triggers that keep them, the counters are not counted again at every open: what the
// open's check costs does not follow the unread rows.
TEST_F(RigheTest, ACheckedStoreOpensWithoutCountingItsUnreadRows) {
  // Adds the unread rows before the step counter exists, so that only the check is measured, not
  // the insertion.
  auto check_steps = [](Store& store, int unread) {
    if (unread > 0) must(store.connection().exec(fmt::format(
        "WITH RECURSIVE n (i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0})\n"
        "INSERT INTO messages (peer_idx, outgoing, sealed_body, at_ms, state) SELECT 'p', 0, x'00', i, 'ricevuto' FROM n;",
        unread)));
    StepCount count(store.connection());
    EXPECT_FALSE(must(unread_counts_repair_once(store)));
    return count.steps;
  };
  auto empty = open();
  const auto few = check_steps(empty, 0);
  auto full = must(store_open_in_memory(root_key(2)));
  // Exact equality, with no tolerance: 3000 unread rows must cost the same steps as none.
  EXPECT_EQ(check_steps(full, 3000), few);
}

TEST_F(RigheTest, GetMessageReadsTheRowUnderItsConversationKey) {
  auto store = open();
  auto riga = insert_message(store, kAnna, {.state = kInviato, .at_ms = 77, .uid = "u1"});
  auto got = must(get_message(store, riga));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->id, riga);
  EXPECT_TRUE(got->outgoing);
  EXPECT_EQ(got->at_ms, 77);
  EXPECT_EQ(got->state, kInviato);
  EXPECT_EQ(got->message.uid, "u1");
  EXPECT_FALSE(got->chiamata);
  EXPECT_FALSE(must(get_message(store, riga + 1)));
  // With the key destroyed the row is still in the table, but it reads as not found and not as an
  // error.
  must(scope_key_destroy(store, KeyScope::peer(kAnna)));
  EXPECT_FALSE(must(get_message(store, riga)));
}

TEST_F(RigheTest, PendingRowsOfAFailedSendAreGivenUpInBothTables) {
  auto store = open();
  auto one = insert_message(store, kAnna, {.state = kInCoda, .uid = "u"});
  auto group = insert_group_message(store, "g1", {.state = kInInvio, .uid = "u"});
  auto sent = insert_message(store, kAnna, {.state = kInviato, .uid = "u"});
  auto other = insert_message(store, kAnna, {.state = kInCoda, .uid = "v"});
  auto erased = insert_message(store, kBruno, {.state = kInCoda, .uid = "u"});
  must(scope_key_destroy(store, KeyScope::peer(kBruno)));
  // Only the pending rows with uid u in the two tables are given up. The sent row fails on its
  // state and the other on its uid. The row of bruno matches in both, but it can't be opened
  // without its key, so it stays queued.
  EXPECT_EQ(must(mark_pending_unsent(store, "u")), 2u);
  EXPECT_EQ(state_of(store, 0, one), kNonInviato);
  EXPECT_EQ(state_of(store, 1, group), kNonInviato);
  EXPECT_EQ(state_of(store, 0, sent), kInviato);
  EXPECT_EQ(state_of(store, 0, other), kInCoda);
  EXPECT_EQ(state_of(store, 0, erased), kInCoda);
}

TEST_F(RigheTest, QueuedRowsShowAsSentOnlyWithACopyOutAndAnEmptyOutbox) {
  auto store = open();
  auto copy_out = insert_message(store, kAnna, {.state = kInCoda});
  auto no_copy = insert_message(store, kAnna, {.state = kInCoda});
  auto group_copy_out = insert_group_message(store, "g1", {.state = kInCoda});
  // Notes that no copy of this row has gone out. The 0 stands for the one-to-one table, the 1 used
  // elsewhere for the group table.
  must(senza_frame_add(store, 0, no_copy));
  auto entry = must(outbox_insert(store, as_bytes("in attesa"), 1));
  // The entry may still be refused: nothing shows as sent while it waits.
  EXPECT_EQ(must(settle_queued_rows(store)), 0u);
  EXPECT_EQ(state_of(store, 0, copy_out), kInCoda);
  must(outbox_delete(store, entry));
  // With the outbox empty, one row of each table is settled. The row noted above stays queued,
  // since an empty outbox says nothing about a message that was never handed over.
  EXPECT_EQ(must(settle_queued_rows(store)), 2u);
  EXPECT_EQ(state_of(store, 0, copy_out), kInviato);
  EXPECT_EQ(state_of(store, 1, group_copy_out), kInviato);
  EXPECT_EQ(state_of(store, 0, no_copy), kInCoda);
}

// The queued rows are settled each time the outbox empties, after nearly every send: the work
// is the queue's, whatever the history holds beside it.
TEST_F(RigheTest, SettlingQueuedRowsReadsTheQueueNotTheHistory) {
  auto store = open();
  // Each run adds delivered rows to both tables and a single queued one, which settling must find.
  // The delivered rows stay, so the second run has 5010 of them in each table.
  auto steps_of_settling = [&](const char* history) {
    must(store.connection().exec(fmt::format(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0})\n"
        "INSERT INTO messages (peer_idx, outgoing, sealed_body, at_ms, state) SELECT x'00', 1, x'00', i, 'consegnato' FROM n;\n"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0})\n"
        "INSERT INTO group_messages (group_id, outgoing, sealed, at_ms, state) SELECT 'g1', 1, x'00', i, 'consegnato' FROM n;",
        history)));
    auto queued = insert_message(store, kAnna, {.state = kInCoda});
    const auto steps = sqlite_steps_of(store.connection(), [&] { EXPECT_EQ(must(settle_queued_rows(store)), 1u) << history; });
    EXPECT_EQ(state_of(store, 0, queued), kInviato) << history;
    return steps;
  };
  const auto short_history = steps_of_settling("10");
  const auto long_history = steps_of_settling("5000");
  // One row is queued in both runs, so the steps should hardly differ. Reading the history would
  // multiply them by hundreds.
  EXPECT_LT(long_history, short_history * 2) << short_history << " passi con 10 righe, " << long_history << " con 5010";
}

TEST_F(RigheTest, NotOpenedReportRewritesOnlyTheRowsItReportsOn) {
  auto store = open();
  constexpr std::int64_t kReport = 1'000'000;
  struct Row {
    const char* name;
    bool outgoing;
    std::string_view state;
    std::int64_t at_ms;
    std::string_view after;
  };
  // The window covers the 300000 ms before the report, both ends included: rows at 700000 and
  // 1000000 are rewritten, rows at 699999 and 1000001 are not. Inside it only outgoing rows that
  // are queued, sent or delivered change, which makes three.
  const Row rows[] = {
      {"sent in the window", true, kInviato, kReport - 100'000, kNonAperto},
      {"delivered at the window's start", true, kConsegnato, kReport - 300'000, kNonAperto},
      {"queued at the report", true, kInCoda, kReport, kNonAperto},
      {"before the window", true, kInviato, kReport - 300'001, kInviato},
      {"written after the report", true, kInviato, kReport + 1, kInviato},
      {"given up", true, kNonInviato, kReport - 1, kNonInviato},
      {"duplicate call row", true, kChiamataDoppia, kReport - 1, kChiamataDoppia},
      {"incoming", false, kRicevuto, kReport - 1, kRicevuto},
  };
  std::vector<std::int64_t> ids;
  for (const auto& r : rows) ids.push_back(insert_message(store, kAnna, {.outgoing = r.outgoing, .state = r.state, .at_ms = r.at_ms}));
  auto other = insert_message(store, kBruno, {.state = kInviato, .at_ms = kReport});
  EXPECT_EQ(must(mark_not_opened(store, anna, kReport)), 3u);
  for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(state_of(store, 0, ids[i]), rows[i].after) << rows[i].name;
  EXPECT_EQ(state_of(store, 0, other), kInviato);

  // The report comes at 100000, earlier than the window is long, so the start would lie at
  // -200000. The row at 5 must still fall inside; a start that wrapped around to a huge number
  // would miss it.
  auto early = insert_message(store, kBruno, {.state = kInviato, .at_ms = 5});
  EXPECT_EQ(must(mark_not_opened(store, bruno, 100'000)), 1u);
  EXPECT_EQ(state_of(store, 0, early), kNonAperto);
}

// A plain model of one conversation, to hold the store's pages, counts and searches against.
struct Modello {
  std::int64_t id;
  bool outgoing;
  std::string state;
  std::int64_t at_ms;
  std::string body;
  bool in_register;
};

// Stores a model row under the model's own id, so results can be compared id by id. The body is
// sealed under the conversation's key, which is created with the first row.
void put_message(Store& store, std::string_view peer, const Modello& m) {
  protocol::SealedMessage sealed;
  sealed.peer = std::string(peer);
  sealed.body = m.body;
  sealed.uid = fmt::format("u{}", m.id);
  auto key = must(scope_key_get_or_create(store, KeyScope::peer(peer)));
  auto stmt = must(store.connection().prepare(
      "INSERT INTO messages (id, peer_idx, outgoing, sealed_body, at_ms, state) VALUES (?1, ?2, ?3, ?4, ?5, ?6)"));
  stmt.bind_all(m.id, peer_idx_of(store, peer), m.outgoing ? 1 : 0,
                seal_blob(key.expose(), as_bytes(protocol::json::to_json(sealed))), m.at_ms, m.state);
  must(stmt.run());
  if (m.in_register) {
    auto reg = must(store.connection().prepare("INSERT INTO registro_chiamate (id) VALUES (?1)"));
    reg.bind(1, m.id);
    must(reg.run());
  }
}

TEST_F(RigheTest, TenThousandMessagesPageCountAndSearchLikeAPlainReference) {
#if defined(__SANITIZE_ADDRESS__)
  // Sealing every row is slow under the sanitizers; the full size runs in plain builds.
  constexpr int kMessages = 2'500;
#else
  constexpr int kMessages = 10'000;
#endif
  // The fixed seed gives the same sequence of numbers on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  // Capitals and accented letters make the searches below depend on lower-casing that goes beyond
  // ASCII.
  const std::vector<std::string> words{"Ciao", "città", "ÀNCORA", "domani", "pranzo", "treno", "ok"};
  const std::vector<std::string> states{"ricevuto", "ricevuto", "ricevuto", "inviato", "di_sistema",
                                        "riga_di_chiamata", "chiamata_doppia", "consegnato"};
  std::vector<Modello> model;
  auto store = open();
  // All rows go into one transaction; otherwise SQLite would commit after each insert.
  must(in_write_transaction(store, [&](Store& s) -> Result<void> {
    std::int64_t at = 1'000'000;
    for (int i = 1; i <= kMessages; ++i) {
      // Times repeat now and then, and ids do not follow times, so the ordering is tested.
      if (rng() % 4 != 0) at += static_cast<std::int64_t>(rng() % 1000);
      // The id is three times i plus 0 to 2, so ids have gaps but can't collide: i = 1 gives 3 to
      // 5, i = 2 gives 6 to 8. About one row in ten is also in the call register.
      Modello m{i * 3 + static_cast<std::int64_t>(rng() % 3), false, states[rng() % states.size()], at,
                words[rng() % words.size()] + " " + words[rng() % words.size()], rng() % 10 == 0};
      m.outgoing = m.state == "inviato" || m.state == "consegnato";
      model.push_back(m);
      put_message(s, kAnna, m);
    }
    // A row of another conversation that must not show up in anna's results. Its text contains "o
    // d", one of the queries below, so a search that ignored the conversation would return it.
    put_message(s, kBruno, {999'999, false, "ricevuto", at, "ciao da un altro", false});
    return {};
  }));
  // The read position is the time of a row in the middle. Rows that share exactly this time count
  // as read, because unread means strictly newer.
  std::int64_t read_to = model[kMessages / 2].at_ms;
  {
    auto stmt = must(store.connection().prepare("INSERT INTO letture (peer_idx, fino_a_ms) VALUES (?1, ?2)"));
    stmt.bind_all(peer_idx_of(store, kAnna), read_to);
    must(stmt.run());
  }

  auto newest_first = model;
  std::sort(newest_first.begin(), newest_first.end(),
            [](const Modello& a, const Modello& b) { return std::tie(a.at_ms, a.id) > std::tie(b.at_ms, b.id); });

  for (bool calls : {false, true}) {
    std::vector<std::int64_t> expected, got;
    for (const auto& m : newest_first)
      if (m.state != "chiamata_doppia" && (calls || !m.in_register)) expected.push_back(m.id);
    // Walks back through the conversation. Each page is the next older stretch but runs from
    // oldest to newest inside, so it's read in reverse, and its front row becomes the cursor for
    // the following page. The cursor carries the id as well, or rows that share a time across a
    // page border would be lost or repeated. An empty page ends the walk.
    std::optional<PageCursor> cursor;
    while (true) {
      auto page = must(conversation_page(store, anna, cursor, 50, calls));
      if (page.empty()) break;
      ASSERT_LE(page.size(), 50u);
      for (auto it = page.rbegin(); it != page.rend(); ++it) got.push_back(it->id);
      cursor = PageCursor{page.front().at_ms, page.front().id};
    }
    EXPECT_EQ(got, expected) << "calls " << calls;

    std::int64_t unread = 0;
    for (const auto& m : model)
      if (!m.outgoing && m.state != "di_sistema" && m.state != "riga_di_chiamata" && m.state != "chiamata_doppia" &&
          (calls || !m.in_register) && m.at_ms > read_to)
        ++unread;
    EXPECT_EQ(must(count_unread(store, anna, calls)), unread) << "calls " << calls;
  }

  // CITTÀ has to find città, while ancora finds nothing, since lower-casing keeps the accent of
  // ÀNCORA. The query "o d" crosses from one word into the next, as in "Ciao domani", so matching
  // word by word would miss it.
  for (const char* query : {"CITTÀ", "ancora", "o d", "treno ok", "nessuna"}) {
    auto needle = protocol::detail::to_lower_full(query);
    std::vector<std::int64_t> expected, got;
    // There is no filter on state or register here: unlike the pages, the search also returns
    // system rows and duplicate call rows. The model stops at 1000 hits, newest first, so the
    // limit given to the store must cut at the same row.
    for (const auto& m : newest_first)
      if (expected.size() < 1000 && protocol::detail::to_lower_full(m.body).find(needle) != std::string::npos)
        expected.push_back(m.id);
    for (const auto& m : must(search_conversation(store, anna, query, 1000))) got.push_back(m.id);
    EXPECT_EQ(got, expected) << query;
  }
}

TEST_F(RigheTest, SearchSkipsCallEndsAndRowsThatDoNotOpen) {
  auto store = open();
  // An empty query finds nothing, although an empty string is contained in any text.
  EXPECT_TRUE(must(search_conversation(store, anna, "", 10)).empty());
  // Both rows keep the helper's default text, which matches ciao in either case.
  auto riga = insert_message(store, kAnna, {.state = kRicevuto});
  auto altra = insert_message(store, kAnna, {.state = kRicevuto});
  EXPECT_EQ(must(search_conversation(store, anna, "CIAO", 10)).size(), 2u);
  EXPECT_TRUE(must(search_conversation(store, anna, "ciao", 0)).empty());
  // The row stays in the table, but these sixty zero bytes can't be opened. The search passes over
  // it and still returns the other row.
  auto stmt = must(store.connection().prepare("UPDATE messages SET sealed_body = zeroblob(60) WHERE id = ?1"));
  stmt.bind(1, riga);
  must(stmt.run());
  auto found = must(search_conversation(store, anna, "ciao", 10));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found.front().id, altra);
}

using Come = protocol::FineChiamata::Come;

TEST_F(RigheTest, CallEndRowsAreTextBodiesWithAValidCallEnd) {
  struct Case {
    const char* name;
    protocol::MessageBody speciale;
    bool deleted = false;
    bool forwarded = false;
    bool expected;
  };
  protocol::MessageBody::Text plain;
  plain.text = "solo testo";
  // The id is limited to 128 bytes and may not be empty or contain control characters; U+0085 is
  // one of them, although it takes two bytes in UTF-8 like the à that passes. Parlata needs a
  // duration, SenzaRisposta can do without, and 604800 seconds, one week, is the longest accepted.
  // A forwarded or deleted message doesn't count, even if its call end is valid.
  const Case cases[] = {
      {"two sync wrappers", fine_chiamata("c1", Come::SenzaRisposta, std::nullopt, 2), false, false, true},
      {"forwarded", fine_chiamata("c1", Come::SenzaRisposta, std::nullopt, 2), false, true, false},
      {"deleted", fine_chiamata("c1"), true, false, false},
      {"no call end", protocol::MessageBody{plain}, false, false, false},
      {"id of 128 bytes", fine_chiamata(std::string(128, 'x')), false, false, true},
      {"id of 129 bytes", fine_chiamata(std::string(129, 'x')), false, false, false},
      {"empty id", fine_chiamata(""), false, false, false},
      {"tab in the id", fine_chiamata("a\tb"), false, false, false},
      {"U+0085 in the id", fine_chiamata("a\u0085b"), false, false, false},
      {"a multi-byte letter", fine_chiamata("città"), false, false, true},
      {"talked without a duration", fine_chiamata("c1", Come::Parlata), false, false, false},
      {"talked for a week", fine_chiamata("c1", Come::Parlata, 604'800), false, false, true},
      {"unanswered without a duration", fine_chiamata("c1", Come::SenzaRisposta), false, false, true},
      {"a week and a second", fine_chiamata("c1", Come::NonRiuscita, 604'801), false, false, false},
  };
  for (const auto& c : cases) {
    protocol::SealedMessage m;
    m.speciale = c.speciale;
    m.deleted = c.deleted;
    m.forwarded = c.forwarded;
    EXPECT_EQ(is_valid_call_end(m), c.expected) << c.name;
  }
}

TEST_F(RigheTest, DuplicateCallRowsOfOneCallGoAndOthersStay) {
  auto store = open();
  // The one sync layer around this call end must not hide that it belongs to c1.
  auto same = insert_message(store, kAnna, {.state = kChiamataDoppia, .speciale = fine_chiamata("c1", Come::SenzaRisposta, {}, 1)});
  // The validity rules do not matter here: a forwarded repeat of the call goes too.
  auto forwarded = insert_message(store, kAnna, {.state = kChiamataDoppia, .speciale = fine_chiamata("c1"), .forwarded = true});
  // This row names the same call but isn't in the duplicate state, so it has to stay: it's the one
  // that stands for the call.
  auto shown = insert_message(store, kAnna, {.state = kRigaDiChiamata, .speciale = fine_chiamata("c1")});
  auto other_call = insert_message(store, kAnna, {.state = kChiamataDoppia, .speciale = fine_chiamata("c2")});
  auto other_peer = insert_message(store, kBruno, {.state = kChiamataDoppia, .speciale = fine_chiamata("c1")});
  // The call id is inside the sealed body. Once the body no longer opens, nothing ties the row to
  // c1, and it's left alone.
  auto unreadable = insert_message(store, kAnna, {.state = kChiamataDoppia, .speciale = fine_chiamata("c1")});
  must(store.connection().exec(fmt::format("UPDATE messages SET sealed_body = zeroblob(60) WHERE id = {}", unreadable)));
  auto key = must(scope_key_get(store, KeyScope::peer(kAnna)));
  // The key is handed in by the caller, so it has to belong to the conversation that the address
  // names.
  must(delete_duplicate_call_rows(store, kAnna, key->expose(), "c1"));
  auto exists = [&](std::int64_t id) {
    return query_i64(store.connection(), fmt::format("SELECT COUNT(*) FROM messages WHERE id = {}", id)) == 1;
  };
  EXPECT_FALSE(exists(same));
  EXPECT_FALSE(exists(forwarded));
  EXPECT_TRUE(exists(shown));
  EXPECT_TRUE(exists(other_call));
  EXPECT_TRUE(exists(other_peer));
  EXPECT_TRUE(exists(unreadable));
}

TEST_F(RigheTest, CallEndByUidLooksOnlyAtTheNewestRowWithIt) {
  auto store = open();
  EXPECT_FALSE(must(find_call_end_by_uid(store, anna, "u")));
  insert_message(store, kAnna, {.at_ms = 1, .uid = "u", .speciale = fine_chiamata("c1")});
  EXPECT_TRUE(must(find_call_end_by_uid(store, anna, "u")));
  EXPECT_FALSE(must(find_call_end_by_uid(store, bruno, "u")));
  EXPECT_FALSE(must(find_call_end_by_uid(store, anna, "v")));
  // This newer row has the same uid but is forwarded, so it isn't a valid call end. The search
  // stops at it and doesn't fall back to the older valid row, which turns the answer to false.
  insert_message(store, kAnna, {.at_ms = 2, .uid = "u", .speciale = fine_chiamata("c1"), .forwarded = true});
  EXPECT_FALSE(must(find_call_end_by_uid(store, anna, "u")));
  // A newer row that does not open is passed over.
  auto broken = insert_message(store, kAnna, {.at_ms = 3, .uid = "v", .speciale = fine_chiamata("c3")});
  // Older than the broken row by its time, 0 against 3, although it's inserted after it.
  insert_message(store, kAnna, {.at_ms = 0, .uid = "v", .speciale = fine_chiamata("c3")});
  must(store.connection().exec(fmt::format("UPDATE messages SET sealed_body = zeroblob(60) WHERE id = {}", broken)));
  EXPECT_TRUE(must(find_call_end_by_uid(store, anna, "v")));
}

TEST_F(RigheTest, RecentIncomingUidLooksAtTheLast500IncomingRows) {
  auto store = open();
  EXPECT_FALSE(must(has_recent_incoming_uid(store, anna, "old")));
  insert_message(store, kAnna, {.outgoing = false, .state = kRicevuto, .uid = "old"});
  insert_message(store, kAnna, {.outgoing = true, .state = kInviato, .uid = "mine"});
  EXPECT_TRUE(must(has_recent_incoming_uid(store, anna, "old")));
  EXPECT_FALSE(must(has_recent_incoming_uid(store, anna, "mine")));
  // An empty uid matches nothing, so messages without one aren't taken for copies of each other.
  EXPECT_FALSE(must(has_recent_incoming_uid(store, anna, "")));
  EXPECT_FALSE(must(has_recent_incoming_uid(store, bruno, "old")));
  must(in_write_transaction(store, [&](Store& s) -> Result<void> {
    // These 499 rows make old the 500th incoming row from the end, the last place inside the
    // window. The outgoing row above doesn't count. One more incoming row makes it the 501st, and
    // it's no longer found.
    for (int i = 0; i < 499; ++i) insert_message(s, kAnna, {.outgoing = false, .state = kRicevuto, .uid = fmt::format("n{}", i)});
    return {};
  }));
  EXPECT_TRUE(must(has_recent_incoming_uid(store, anna, "old")));
  insert_message(store, kAnna, {.outgoing = false, .state = kRicevuto, .uid = "n499"});
  EXPECT_FALSE(must(has_recent_incoming_uid(store, anna, "old")));
}

// The window counts only the conversation's incoming rows, and the answer comes from the uid's
// index, not from opening rows: sealed bodies that no longer open do not hide a copy.
TEST_F(RigheTest, RecentIncomingUidCountsOnlyThisConversationsIncomingRowsAndOpensNone) {
  auto store = open();
  insert_message(store, kAnna, {.outgoing = false, .state = kRicevuto, .uid = "a"});
  must(in_write_transaction(store, [&](Store& s) -> Result<void> {
    // After the row a, anna gets 600 outgoing rows and bruno 600 incoming ones. If either kind
    // counted towards anna's window of 500, a would have dropped out of it.
    for (int i = 0; i < 600; ++i) {
      insert_message(s, kAnna, {.outgoing = true, .state = kInviato, .uid = fmt::format("out{}", i)});
      insert_message(s, kBruno, {.outgoing = false, .state = kRicevuto, .uid = fmt::format("b{}", i)});
    }
    return {};
  }));
  must(store.connection().exec("UPDATE messages SET sealed_body = zeroblob(60)"));
  EXPECT_TRUE(must(has_recent_incoming_uid(store, anna, "a")));
  EXPECT_FALSE(must(has_recent_incoming_uid(store, bruno, "a")));
  EXPECT_FALSE(must(has_recent_incoming_uid(store, anna, "out1")));
  // The last 500 of b0 to b599 are b100 to b599, so b0 is just a plain miss and b100 the oldest
  // row still inside.
  EXPECT_FALSE(must(has_recent_incoming_uid(store, bruno, "b0")));
  EXPECT_TRUE(must(has_recent_incoming_uid(store, bruno, "b100")));
}

// Each column read with the type every message query gives it; the first other type fails.
TEST_F(RigheTest, MessageRowColumnsAndTheirTypes) {
  auto store = open();
  struct Case {
    std::string_view sql;
    bool ok;
    std::optional<std::int64_t> expires_at;
  };
  // The columns are id, outgoing, body, time, state and expiry. Only the expiry may be NULL; a
  // NULL body or state fails, and so does text where a number belongs. The outgoing column accepts
  // 2, and a body of no bytes is still a body.
  const std::vector<Case> cases = {
      {"SELECT 7, 2, x'0102', -5, 'inviato', 9", true, 9},
      {"SELECT 7, 0, x'', 5, 'inviato', NULL", true, std::nullopt},
      {"SELECT 'sette', 1, x'01', 5, 'inviato', NULL", false, std::nullopt},
      {"SELECT 7, 1, x'01', 5, NULL, NULL", false, std::nullopt},
      {"SELECT 7, 1, x'01', 5, 'inviato', 'domani'", false, std::nullopt},
      {"SELECT 7, 1, NULL, 5, 'inviato', NULL", false, std::nullopt},
  };
  for (const auto& c : cases) {
    auto stmt = must(store.connection().prepare(c.sql));
    must(stmt.require_row());
    auto row = read_message_row(stmt);
    ASSERT_EQ(row.has_value(), c.ok) << c.sql;
    if (!row) {
      EXPECT_EQ(row.error().kind, StoreError::Kind::Database) << c.sql;
      continue;
    }
    EXPECT_EQ(row->id, 7);
    EXPECT_EQ(row->expires_at, c.expires_at) << c.sql;
  }
  // The extra first column isn't part of the message. The 1 tells the reader where the id stands,
  // so a query can put a column of its own in front.
  auto offset = must(store.connection().prepare("SELECT 'x', 3, 1, x'aa', 4, 'ricevuto', NULL"));
  must(offset.require_row());
  auto row = must(read_message_row(offset, 1));
  EXPECT_EQ(row.id, 3);
  EXPECT_EQ(row.sealed, Bytes{0xaa});
  EXPECT_EQ(row.state, "ricevuto");
}

TEST_F(RigheTest, RowsOpenUnderTheirKeyIntoTheirRecords) {
  auto store = open();
  auto group = insert_group_message(store, "g", {.outgoing = false, .state = "ricevuto", .at_ms = 12, .uid = "gu"});
  auto peer = insert_message(store, kAnna, {.state = kInviato, .at_ms = 11, .uid = "pu"});
  // Rows of a group are sealed under the group's key and one-to-one rows under the peer's. The two
  // can't stand in for each other, as the wrong key below shows.
  auto group_key = must(scope_key_get(store, scope_gruppo("g")));
  auto peer_key = must(scope_key_get(store, KeyScope::peer(kAnna)));
  // The statement ends with this function, so the row it returns has to own its bytes.
  auto row_of = [&](std::string_view sql, std::int64_t id) {
    auto stmt = must(store.connection().prepare(sql));
    stmt.bind(1, id);
    must(stmt.require_row());
    return must(read_message_row(stmt));
  };
  auto group_row = row_of("SELECT id, outgoing, sealed, at_ms, state, expires_at FROM group_messages WHERE id = ?1", group);
  auto peer_row = row_of("SELECT id, outgoing, sealed_body, at_ms, state, expires_at FROM messages WHERE id = ?1", peer);

  auto opened = must(open_message_row(group_key->expose(), "g", group_row));
  EXPECT_EQ(opened.row, (GroupMessageRow{group, "g", false, 12, "ricevuto", std::nullopt}));
  EXPECT_EQ(opened.record.uid, "gu");
  auto message = must(open_peer_message_row(peer_key->expose(), peer_row));
  EXPECT_EQ(message.id, peer);
  EXPECT_TRUE(message.outgoing);
  EXPECT_EQ(message.message.uid, "pu");

  auto wrong_key = open_peer_message_row(group_key->expose(), peer_row);
  ASSERT_FALSE(wrong_key);
  EXPECT_EQ(wrong_key.error().kind, StoreError::Kind::CannotOpen);
  // Now the key is right and the body opens, but what it holds is JSON that isn't a record. That
  // has to be told apart from the wrong key above: Serialization here, CannotOpen there.
  peer_row.sealed = seal_blob(peer_key->expose(), as_bytes("[1]"));
  auto not_a_record = open_peer_message_row(peer_key->expose(), peer_row);
  ASSERT_FALSE(not_a_record);
  EXPECT_EQ(not_a_record.error().kind, StoreError::Kind::Serialization);
  // The row is still sealed under the peer's key, so the group's reader can't open it with the
  // group's key either.
  EXPECT_FALSE(open_message_row(group_key->expose(), "g", peer_row));
}

TEST(SplitLen16, EdgesOfTheTwoParts) {
  struct Case {
    Bytes joined;
    std::optional<std::pair<std::string, Bytes>> parts;
  };
  // Two bytes give the length, high byte first, then comes the first part as UTF-8, and the rest
  // is the second part, which may be any bytes: {0, 1, 'a', 0xff, 0} splits into "a" and {0xff,
  // 0}. Refused are input shorter than the length field, a length that runs past the end, and a
  // first part that isn't UTF-8, as in the last case, where 0xc3 lacks its second byte.
  const std::vector<Case> cases = {
      {{0, 0}, std::pair(std::string(), Bytes{})},
      {{0, 1, 'a'}, std::pair(std::string("a"), Bytes{})},
      {{0, 1, 'a', 0xff, 0}, std::pair(std::string("a"), Bytes{0xff, 0})},
      {{}, std::nullopt},
      {{0}, std::nullopt},
      {{0, 2, 'a'}, std::nullopt},
      {{0, 1, 0xff}, std::nullopt},
      {{0, 2, 0xc3, 'a'}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto split = split_len16_prefixed(c.joined);
    ASSERT_EQ(split.has_value(), c.parts.has_value());
    if (!split) {
      EXPECT_EQ(split.error().kind, StoreError::Kind::CannotOpen);
      continue;
    }
    EXPECT_EQ(*split, *c.parts);
  }
  // A long first part comes back as its first 65,535 bytes, the second part whole.
  auto back = must(split_len16_prefixed(join_len16_prefixed(Bytes(70'000, 'w'), Bytes(3, 9))));
  // Two bytes can't express 70000, so joining cuts the first part before it adds the second. If
  // only the length were cut, it would wrap to 4464, and the remaining letters would end up in the
  // second part.
  EXPECT_EQ(back.first, std::string(65'535, 'w'));
  EXPECT_EQ(back.second, Bytes(3, 9));
}

}  // namespace
}  // namespace qv::store::test
