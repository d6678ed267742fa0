/*
 * Covers the life of a group message row: insertion with its expiry, paging, state changes, unread
 * counts, duplicate detection, search and deletion for everyone. Rows normally enter through
 * group_message_insert as sealed JSON, and the reading templates turn them back into records with
 * ProvaCodec. Damaged rows are made with plain SQL, because the readers differ in how they treat
 * them: some skip the row, others fail the whole read. Without the group's key the reads tested
 * here answer as if the group were empty.
 */
#include "qv/store/gruppi/messaggi_di_gruppo.hpp"

#include "magazzino_di_prova.hpp"
#include "messaggio_di_prova.hpp"
#include "qv/protocol/json.hpp"
#include "qv/store/gruppi/reazioni_di_gruppo.hpp"

namespace qv::store {
namespace {

using test::must;

using test::ProvaCodec;

class MessaggiDiGruppoTest : public ::testing::Test {
 protected:
  Store store = must(store_open_in_memory(test::root_key(1)));

  // Takes the same path as real messages, so the expiry from the group's timer and the senza_frame
  // mark are set here too. The returned row id is what the tests compare later.
  std::int64_t insert(std::string_view group, const ProvaMessaggio& m, std::int64_t at_ms, bool outgoing = false,
                      std::string_view state = "ricevuto") {
    return must(group_message_insert(
        store, {std::string(group), outgoing, protocol::json::to_json(m), at_ms, std::string(state)}));
  }
  std::int64_t insert_text(std::string_view group, std::string_view sender, std::string_view uid,
                           std::string_view body, std::int64_t at_ms) {
    return insert(group, {std::string(sender), std::string(body), std::string(uid)}, at_ms);
  }
  // Reduces each record to the pair (at_ms, id), which is the key the pages are ordered by.
  std::vector<std::pair<std::int64_t, std::int64_t>> at_and_ids(
      const std::vector<GroupMessageRecord<ProvaMessaggio>>& records) {
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (const auto& r : records) out.emplace_back(r.row.at_ms, r.row.id);
    return out;
  }
  // Seals the payload as given, without JSON and without group_message_insert. The row is a
  // received one with time 1, which lets a test find it again by at_ms = 1 when its other rows are
  // later.
  void put_raw(std::string_view group, ByteView payload) {
    auto key = must(scope_key_get_or_create(store, scope_gruppo(group)));
    auto stmt = must(store.connection().prepare(
        "INSERT INTO group_messages (group_id, outgoing, sealed, at_ms, state) VALUES (?1, 0, ?2, 1, 'ricevuto')"));
    stmt.bind_all(group, seal_blob(key.expose(), payload));
    must(stmt.run());
  }
};

TEST_F(MessaggiDiGruppoTest, InsertedRowReadsBack) {
  auto id = insert("g", {"anna", "ciao", "u1"}, 1000, true, "inviato");
  auto got = must(group_message_get<ProvaCodec>(store, "g", id));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->row, (GroupMessageRow{id, "g", true, 1000, "inviato", std::nullopt}));
  EXPECT_EQ(got->record.body, "ciao");
  // A row id alone is not enough: asked for under another group, the same id reads as absent.
  EXPECT_EQ(must(group_message_get<ProvaCodec>(store, "altro", id)), std::nullopt);
}

// The expiry is computed once, at insert: 1,000,000 ms plus 30 s is 1,030,000. Setting the timer
// to 0 afterwards does not clear it, and the row written before the timer existed gets none.
TEST_F(MessaggiDiGruppoTest, TimerInForceAtInsertSetsExpiry) {
  auto before = insert_text("g", "anna", "u1", "x", 1'000'000);
  must(group_timer_put(store, "g", 30, 1));
  auto during = insert_text("g", "anna", "u2", "y", 1'000'000);
  must(group_timer_put(store, "g", 0, 2));
  EXPECT_EQ(must(group_message_get<ProvaCodec>(store, "g", before))->row.expires_at, std::nullopt);
  EXPECT_EQ(must(group_message_get<ProvaCodec>(store, "g", during))->row.expires_at, std::optional<std::int64_t>(1'030'000));

  must(group_timer_put(store, "g", 30, 3));
  auto max = std::numeric_limits<std::int64_t>::max();
  // Adding 30,000 ms to max - 5 would overflow a signed 64-bit integer, so the expiry has to stop
  // at max.
  auto late = insert_text("g", "anna", "u3", "z", max - 5);
  EXPECT_EQ(must(group_message_get<ProvaCodec>(store, "g", late))->row.expires_at, std::optional<std::int64_t>(max));
}

// Both conditions count: the row must be outgoing and its state must be "in_invio". The queued row
// fails the second and the received row fails the first, so one mark is left, and its riga is the
// row id.
TEST_F(MessaggiDiGruppoTest, OnlyARowBeingSentIsMarkedWithoutACopyOut) {
  auto sending = insert("g", {"io", "a", "u1"}, 1, true, "in_invio");
  insert("g", {"io", "b", "u2"}, 2, true, "in_coda");
  insert("g", {"anna", "c", "u3"}, 3, false, "in_invio");
  EXPECT_EQ(test::query_i64(store.connection(), "SELECT COUNT(*) FROM senza_frame"), 1);
  EXPECT_EQ(test::query_i64(store.connection(), "SELECT riga FROM senza_frame WHERE gruppo = 1"), sending);
}

TEST_F(MessaggiDiGruppoTest, PagesFollowTimeThenRowId) {
  // (at_ms, id) = (5, 1), (5, 2), (6, 3)
  auto a = insert_text("g", "s", "1", "", 5);
  auto b = insert_text("g", "s", "2", "", 5);
  auto c = insert_text("g", "s", "3", "", 6);
  insert_text("altro", "s", "4", "", 5);
  using Pairs = std::vector<std::pair<std::int64_t, std::int64_t>>;
  // The limit picks the two newest rows, but the page comes out oldest first. Rows a and b share
  // time 5, so the id decides that a is the one left out.
  EXPECT_EQ(at_and_ids(must(group_message_rows_page<ProvaCodec>(store, "g", 2))), (Pairs{{5, b}, {6, c}}));
  // The cursor is exclusive and compares both parts: (5, a) comes before (5, b) and is returned.
  // Comparing the time alone would either lose a or return b a second time.
  EXPECT_EQ(at_and_ids(must(group_message_rows_before<ProvaCodec>(store, "g", GroupCursor{5, b}, 10))),
            (Pairs{{5, a}}));
  EXPECT_EQ(at_and_ids(must(group_message_rows_before<ProvaCodec>(store, "g", std::nullopt, 2))),
            (Pairs{{5, b}, {6, c}}));
  // The limit is unsigned while SQLite integers are signed 64-bit, so the largest value must still
  // mean "all rows" and must not turn negative or fail.
  EXPECT_EQ(must(group_message_rows_page<ProvaCodec>(store, "g", std::numeric_limits<std::uint64_t>::max())).size(),
            3u);
}

// A page is all or nothing: the good row at time 5 is not returned alone. The error kind tells a
// record that opened but did not parse from a blob that did not open.
TEST_F(MessaggiDiGruppoTest, ReadsFailWholeOnABadRow) {
  insert_text("g", "s", "1", "buono", 5);
  put_raw("g", to_bytes("non json"));
  auto unparsed = group_message_rows_page<ProvaCodec>(store, "g", 10);
  ASSERT_FALSE(unparsed);
  EXPECT_EQ(unparsed.error().kind, StoreError::Kind::Serialization);

  // Only the raw row has time 1, so the good row keeps its blob and the failure comes from this
  // one.
  must(store.connection().exec("UPDATE group_messages SET sealed = x'00' WHERE at_ms = 1"));
  auto unopened = group_message_rows_page<ProvaCodec>(store, "g", 10);
  ASSERT_FALSE(unopened);
  EXPECT_EQ(unopened.error().kind, StoreError::Kind::CannotOpen);
}

// The change applies only while the row is still "in_invio". The first call moves it to "inviato",
// so a late report of failure finds nothing to change and cannot undo the success.
TEST_F(MessaggiDiGruppoTest, StateCasMovesOnlyOutOfSending) {
  auto sending = insert("g", {"io", "a", "u1"}, 1, true, "in_invio");
  auto queued = insert("g", {"io", "b", "u2"}, 2, true, "in_coda");
  EXPECT_TRUE(must(group_message_state_cas(store, sending, "inviato")));
  EXPECT_FALSE(must(group_message_state_cas(store, sending, "non_inviato")));
  EXPECT_FALSE(must(group_message_state_cas(store, queued, "inviato")));
  EXPECT_EQ(must(group_message_get<ProvaCodec>(store, "g", sending))->row.state, "inviato");
  EXPECT_EQ(must(group_message_get<ProvaCodec>(store, "g", queued))->row.state, "in_coda");
}

TEST_F(MessaggiDiGruppoTest, UnreadCountsReceivedNewerRowsInTheWindow) {
  EXPECT_EQ(must(group_unread_count(store, "g", 0, 500)), 0u);
  insert_text("g", "anna", "1", "", 10);
  insert_text("g", "anna", "2", "", 20);
  insert("g", {"io", "", "3"}, 30, true, "inviato");
  insert_text("g", "anna", "4", "", 40);
  // Of the rows after 15, those at 20 and 40 are received and the one at 30 is our own, which
  // gives 2.
  EXPECT_EQ(must(group_unread_count(store, "g", 15, 500)), 2u);
  // The window is cut before own messages are left out: the newest two rows are 30 (ours) and 40
  // (received), so the count is 1 and not 2.
  EXPECT_EQ(must(group_unread_count(store, "g", 0, 2)), 1u);
}

TEST_F(MessaggiDiGruppoTest, DuplicateTestMatchesSenderAndUidOfReceivedRows) {
  EXPECT_FALSE(must(group_incoming_uid_seen<ProvaCodec>(store, "g", "anna", "u1")));
  insert_text("g", "anna", "u1", "x", 1);
  // This row opens but does not parse. The duplicate test must pass over it, since one broken row
  // would otherwise stop every later message from being checked.
  put_raw("g", to_bytes("rotto"));
  insert("g", {"io", "", "u2"}, 2, true, "inviato");
  struct Case {
    std::string_view sender, uid;
    bool seen;
  };
  // Sender and uid must both match, a row we sent does not count as received, and an empty uid
  // matches nothing.
  for (const auto& c : std::vector<Case>{
           {"anna", "u1", true}, {"bruno", "u1", false}, {"io", "u2", false}, {"anna", "", false}}) {
    EXPECT_EQ(must(group_incoming_uid_seen<ProvaCodec>(store, "g", c.sender, c.uid)), c.seen) << c.sender << c.uid;
  }
}

TEST_F(MessaggiDiGruppoTest, DuplicateTestLooksOnlyAtTheNewestRows) {
  insert_text("g", "anna", "vecchio", "", 1);
  // Exactly kUidSeenWindow rows follow "vecchio", which pushes it one place out of the window,
  // while "n0" is the oldest row still inside. The pair of checks therefore pins the boundary from
  // both sides.
  for (int i = 0; i < kUidSeenWindow; ++i) insert_text("g", "anna", fmt::format("n{}", i), "", 2 + i);
  EXPECT_FALSE(must(group_incoming_uid_seen<ProvaCodec>(store, "g", "anna", "vecchio")));
  EXPECT_TRUE(must(group_incoming_uid_seen<ProvaCodec>(store, "g", "anna", "n0")));
}

TEST_F(MessaggiDiGruppoTest, SearchIgnoresCaseAndReturnsNewestFirst) {
  auto a = insert_text("g", "anna", "1", "Una CASETTA al mare", 10);
  insert_text("g", "anna", "2", "niente", 20);
  auto c = insert_text("g", "anna", "3", "casa", 30);
  insert_text("altro", "anna", "4", "casa", 40);
  // "CAS" is found inside "CASETTA" and in "casa", so letter case is ignored and a part of a word
  // is enough. The equal text in the other group stays out.
  auto hits = must(group_messages_search<ProvaCodec>(store, "g", "CAS", 10));
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].row.id, c);
  EXPECT_EQ(hits[1].row.id, a);
  EXPECT_EQ(must(group_messages_search<ProvaCodec>(store, "g", "CAS", 1)).size(), 1u);
  // An empty query finds nothing, although an empty string is contained in every body.
  EXPECT_TRUE(must(group_messages_search<ProvaCodec>(store, "g", "", 10)).empty());
  EXPECT_TRUE(must(group_messages_search<ProvaCodec>(store, "g", "cas", 0)).empty());
}

TEST_F(MessaggiDiGruppoTest, SearchSkipsRowsThatDoNotOpenAndFailsOnRowsThatDoNotParse) {
  insert_text("g", "anna", "1", "casa", 10);
  // This has to run before put_raw, because it overwrites the blob of every row in the table; the
  // raw row must keep a blob that opens and then fails to parse.
  must(store.connection().exec("UPDATE group_messages SET sealed = x'00'"));
  EXPECT_TRUE(must(group_messages_search<ProvaCodec>(store, "g", "casa", 10)).empty());
  put_raw("g", to_bytes("rotto"));
  auto hits = group_messages_search<ProvaCodec>(store, "g", "casa", 10);
  ASSERT_FALSE(hits);
  EXPECT_EQ(hits.error().kind, StoreError::Kind::Serialization);
}

TEST_F(MessaggiDiGruppoTest, DeleteForEveryoneTakesOnlyTheSendersOwnMessage) {
  ProvaMessaggio m{"anna", "segreto", "u1", false, {"blob-1"}};
  auto id = insert("g", m, 10);
  // Fills the column directly so that the later check for NULL shows the deletion clearing it, not
  // a value that was empty from the start.
  must(store.connection().exec("UPDATE group_messages SET trascrizione = x'01'"));

  // The uid exists but belongs to anna. A request from somebody else gets the same nullopt as an
  // unknown message, and the body stays.
  EXPECT_EQ(must(group_message_delete_for_everyone<ProvaCodec>(store, "g", "u1", "bruno")), std::nullopt);
  EXPECT_EQ(must(group_message_get<ProvaCodec>(store, "g", id))->record.body, "segreto");

  auto deleted = must(group_message_delete_for_everyone<ProvaCodec>(store, "g", "u1", "anna"));
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->id, id);
  // The deletion hands back the attachment ids the record held. The tombstone loses them, so the
  // caller has to take them from this result, and the second deletion below returns none.
  EXPECT_EQ(deleted->orphan_ids, std::vector<std::string>{"blob-1"});
  auto got = must(group_message_get<ProvaCodec>(store, "g", id));
  EXPECT_TRUE(got->record.deleted);
  EXPECT_EQ(got->record.body, "");
  EXPECT_EQ(test::query_i64(store.connection(), "SELECT COUNT(*) FROM group_messages WHERE trascrizione IS NULL"), 1);

  // Already a tombstone: the row id, nothing rewritten.
  auto sealed_before = test::query_i64(store.connection(), "SELECT length(sealed) FROM group_messages");
  auto again = must(group_message_delete_for_everyone<ProvaCodec>(store, "g", "u1", "anna"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, id);
  EXPECT_TRUE(again->orphan_ids.empty());
  EXPECT_EQ(test::query_i64(store.connection(), "SELECT length(sealed) FROM group_messages"), sealed_before);
}

// Destroying the key leaves the row in the table, yet reads give empty results, not CannotOpen. A
// missing key is an expected state, while a blob that fails under an existing key is an error for
// a page.
TEST_F(MessaggiDiGruppoTest, GroupWithoutKeyReadsEmpty) {
  auto id = insert_text("g", "anna", "u1", "casa", 10);
  must(scope_key_destroy(store, scope_gruppo("g")));
  EXPECT_TRUE(must(group_message_rows_page<ProvaCodec>(store, "g", 10)).empty());
  EXPECT_EQ(must(group_message_get<ProvaCodec>(store, "g", id)), std::nullopt);
  EXPECT_EQ(must(group_unread_count(store, "g", 0, 500)), 0u);
  EXPECT_FALSE(must(group_incoming_uid_seen<ProvaCodec>(store, "g", "anna", "u1")));
  EXPECT_TRUE(must(group_messages_search<ProvaCodec>(store, "g", "casa", 10)).empty());
  EXPECT_EQ(must(group_message_delete_for_everyone<ProvaCodec>(store, "g", "u1", "anna")), std::nullopt);
}

}  // namespace
}  // namespace qv::store
