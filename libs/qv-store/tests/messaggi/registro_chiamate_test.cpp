/*
 * Tests the call register, which has two halves. Group calls live together in one JSON record in
 * meta that is loaded and saved whole, while a one-to-one call is a message row with a row of the
 * same id in registro_chiamate. The first fixture plants bare rows with SQL, enough for counting
 * and marking; the second stores complete call-end messages, because paging, clearing and removing
 * depend on what the sealed body says. Clearing and removing also note the call in a second meta
 * record, which keeps a late copy from bringing it back.
 */
#include "qv/store/messaggi/registro_chiamate.hpp"

#include "magazzino_di_prova.hpp"
#include "qv/protocol/chiamate/chiamate_tolte.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"
#include "qv/store/messaggi/righe.hpp"
#include "righe_di_prova.hpp"

namespace qv::store {
namespace {

using test::must;

class RegistroChiamateTest : public ::testing::Test {
 protected:
  Store store = must(store_open_in_memory(test::root_key(1)));

  // Builds an entry whose call id follows from its number. The fixed values after the time are, in
  // the order of the stored form, entrato, durata_s, video and ho_aperto_io.
  VoceDiGruppo voce(std::uint64_t n, std::string group, std::uint64_t at_ms, bool non_vista = false) {
    return {n, std::move(group), fmt::format("c{}", n), at_ms, true, std::nullopt, false, false, non_vista};
  }
  std::vector<std::uint64_t> numbers(const std::vector<VoceDiGruppo>& voci) {
    std::vector<std::uint64_t> out;
    for (const auto& v : voci) out.push_back(v.n);
    return out;
  }
  // Writes an incoming message and its register row directly. The one-byte body could not be
  // opened, which doesn't matter here: counting and marking go by the columns. The message goes in
  // first because the register row reuses its id.
  std::int64_t call_row(std::string_view address, std::string_view state, bool non_vista) {
    auto stmt = must(store.connection().prepare(
        "INSERT INTO messages (peer_idx, outgoing, sealed_body, at_ms, state) VALUES (?1, 0, x'00', 1, ?2)"));
    stmt.bind_all(peer_idx_of(store, address), state);
    must(stmt.run());
    auto id = store.connection().last_insert_rowid();
    auto mark = must(store.connection().prepare("INSERT INTO registro_chiamate (id, non_vista) VALUES (?1, ?2)"));
    mark.bind_all(id, non_vista ? 1 : 0);
    must(mark.run());
    return id;
  }
};

TEST_F(RegistroChiamateTest, GroupRegisterWritesItsFormAndAnEmptyOneIsNoRecord) {
  VociDiGruppo register_{3, {voce(1, "g", 10), voce(2, "h", 20, true)}};
  // Only the first entry gets a duration. The second shows that an absent one leaves its key out
  // of the text instead of being written as null.
  register_.voci[0].durata_s = 61;
  must(call_register_group_save(store, register_));
  auto stored = must(meta_get(store, "registro_gruppi_v1"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(std::string(stored->begin(), stored->end()),
            R"({"prossimo":3,"voci":[{"n":1,"group_id":"g","call_id":"c1","at_ms":10,"entrato":true,"durata_s":61,)"
            R"("video":false,"ho_aperto_io":false,"non_vista":false},{"n":2,"group_id":"h","call_id":"c2","at_ms":20,)"
            R"("entrato":true,"video":false,"ho_aperto_io":false,"non_vista":true}]})");
  EXPECT_EQ(must(call_register_group_load(store)), register_);

  // Saving a register without entries deletes the record, even though prossimo is 7: that number
  // isn't kept on its own.
  must(call_register_group_save(store, VociDiGruppo{7, {}}));
  EXPECT_EQ(must(meta_get(store, "registro_gruppi_v1")), std::nullopt);
}

TEST_F(RegistroChiamateTest, UnreadableGroupRegisterIsEmpty) {
  // The second text lacks prossimo and the third is valid JSON whose only entry lacks entrato. One
  // incomplete entry is enough for the whole register to read as empty.
  for (std::string_view text : {"non json", R"({"voci":[]})",
                                R"({"prossimo":1,"voci":[{"n":1,"group_id":"g","call_id":"c","at_ms":1}]})"}) {
    must(meta_put(store, "registro_gruppi_v1", as_bytes(text)));
    EXPECT_EQ(must(call_register_group_load(store)), VociDiGruppo{}) << text;
  }
  // The same data written as arrays in field order is accepted as well. The entry gives entrato
  // but none of the fields after it, so those may be missing.
  must(meta_put(store, "registro_gruppi_v1",
                as_bytes(R"([4,[{"n":1,"group_id":"g","call_id":"c","at_ms":1,"entrato":false}]])")));
  EXPECT_EQ(must(call_register_group_load(store)).prossimo, 4u);
}

TEST_F(RegistroChiamateTest, GroupPageIsNewestFirstBeforeTheCursor) {
  // Order goes by time, then by number, both descending. Entries 2 and 3 share the time 20, so 3
  // comes first, and entry 5 comes last because its time is only 5.
  must(call_register_group_save(store, {9, {voce(1, "g", 10), voce(2, "g", 20), voce(3, "g", 20), voce(4, "h", 30),
                                            voce(5, "g", 5)}}));
  EXPECT_EQ(numbers(must(call_register_group_page(store, {"g"}, 10, std::nullopt))),
            (std::vector<std::uint64_t>{3, 2, 1, 5}));
  EXPECT_EQ(numbers(must(call_register_group_page(store, {"g", "h"}, 2, std::nullopt))),
            (std::vector<std::uint64_t>{4, 3}));
  // The cursor is exclusive and needs both of its values: after {20, 3} comes entry 2, which has
  // the same time and a lower number. A cursor made of the time alone would skip it.
  EXPECT_EQ(numbers(must(call_register_group_page(store, {"g"}, 10, GroupCallCursor{20, 3}))),
            (std::vector<std::uint64_t>{2, 1, 5}));
  EXPECT_TRUE(must(call_register_group_page(store, {"g"}, 0, std::nullopt)).empty());
}

TEST_F(RegistroChiamateTest, GroupEditsRemoveOnlyWhatTheyName) {
  // No entry has the number 8, so that removal answers false. Entry 3 then goes by its number,
  // which leaves clearing g only entry 1 to take, hence the 1.
  must(call_register_group_save(store, {9, {voce(1, "g", 10, true), voce(2, "h", 20, true), voce(3, "g", 30)}}));
  EXPECT_EQ(must(call_register_group_unseen_count(store, {"g"})), 1u);
  EXPECT_FALSE(must(call_register_group_remove(store, 8)));
  EXPECT_TRUE(must(call_register_group_remove(store, 3)));
  EXPECT_EQ(must(call_register_group_clear(store, {"g"})), 1u);
  EXPECT_EQ(numbers(must(call_register_group_load(store)).voci), std::vector<std::uint64_t>{2});
  // Entry 2 was the last one, so forgetting its group deletes the record too.
  must(call_register_group_forget(store, "h"));
  EXPECT_EQ(must(meta_get(store, "registro_gruppi_v1")), std::nullopt);
}

TEST_F(RegistroChiamateTest, UnseenCountsOnlyAskedConversationsAndNoDuplicates) {
  auto unseen = call_row("anna@x", "ricevuto", true);
  // This row is marked unseen as well, but its state keeps it out of the count: anna has two
  // unseen register rows and counts 1.
  auto doppia = call_row("anna@x", "chiamata_doppia", true);
  auto seen = call_row("anna@x", "ricevuto", false);
  call_row("bruno@x", "ricevuto", true);
  EXPECT_EQ(must(call_register_unseen_count(store, {"anna@x"})), 1u);
  EXPECT_EQ(must(call_register_unseen_count(store, {"anna@x", "bruno@x"})), 2u);
  EXPECT_EQ(must(call_register_unseen_count(store, {})), 0u);
  // Row by row, the same rule.
  EXPECT_TRUE(must(call_register_row_unseen(store, unseen)));
  EXPECT_FALSE(must(call_register_row_unseen(store, doppia)));
  EXPECT_FALSE(must(call_register_row_unseen(store, seen)));
  EXPECT_FALSE(must(call_register_row_unseen(store, seen + 100)));
}

// The count is asked at every start: it reads the register, not every message beside it.
TEST_F(RegistroChiamateTest, UnseenCountReadsTheRegisterNotTheHistory) {
  call_row("anna@x", "ricevuto", true);
  // Adds messages under random conversations and without register rows, then measures the SQLite
  // steps of one count. The rows of the first run stay, so the second run works beside 10 + 5000 =
  // 5010.
  auto steps_of_counting = [&](const char* history) {
    must(store.connection().exec(fmt::format(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {})\n"
        "INSERT INTO messages (peer_idx, outgoing, sealed_body, at_ms, state) SELECT randomblob(32), 0, x'00', i, 'ricevuto' FROM n;",
        history)));
    return test::sqlite_steps_of(store.connection(), [&] {
      EXPECT_EQ(must(call_register_unseen_count(store, {"anna@x"})), 1u) << history;
    });
  };
  const auto short_history = steps_of_counting("10");
  const auto long_history = steps_of_counting("5000");
  // A count that scanned the messages would need hundreds of times the steps in the second run. A
  // factor of two leaves room for small differences without letting a scan through.
  EXPECT_LT(long_history, short_history * 2) << short_history << " passi con 10 righe, " << long_history << " con 5010";
}

TEST_F(RegistroChiamateTest, MarkSeenCoversBothHalvesAndDropsOrphans) {
  call_row("anna@x", "ricevuto", true);
  auto gone = call_row("anna@x", "ricevuto", true);
  must(call_register_group_save(store, {9, {voce(1, "g", 10, true), voce(2, "g", 20)}}));
  // Deletes the message alone, which leaves its register row pointing at nothing.
  auto del = must(store.connection().prepare("DELETE FROM messages WHERE id = ?1"));
  del.bind(1, gone);
  must(del.run());
  // Two one-to-one rows (the orphan too) and one group entry.
  EXPECT_EQ(must(call_register_mark_seen(store)), 3u);
  // The orphan is removed in the same pass that marks the others. The row that remains belongs to
  // the message that still exists.
  EXPECT_EQ(test::query_i64(store.connection(), "SELECT COUNT(*) FROM registro_chiamate"), 1);
  EXPECT_EQ(must(call_register_group_unseen_count(store, {"g"})), 0u);
  EXPECT_EQ(must(call_register_mark_seen(store)), 0u);
}

TEST_F(RegistroChiamateTest, RowDeleteTakesOneRegisterRow) {
  auto id = call_row("anna@x", "ricevuto", true);
  must(call_register_row_delete(store, id));
  must(call_register_row_delete(store, id));
  EXPECT_EQ(test::query_i64(store.connection(), "SELECT COUNT(*) FROM registro_chiamate"), 0);
}

class RegistroUnoAUnoTest : public test::StoreTest {
 protected:
  void SetUp() override {
    // The base fixture is set up first because open() belongs to it.
    StoreTest::SetUp();
    opened_.emplace(open());
  }
  Store& store() { return *opened_; }

  // A missed call from the counterpart, registered as unseen.
  std::int64_t call(std::string_view peer, std::uint64_t at_ms, std::string call_id, int syncs = 0) {
    NewMessage m;
    m.peer = test::address(peer);
    m.at_ms = at_ms;
    m.state = "ricevuto";
    // The uid takes its copy here, before the next line moves the string into the call end.
    m.uid = call_id;
    m.speciale = test::fine_chiamata(std::move(call_id), protocol::FineChiamata::Come::SenzaRisposta, std::nullopt, syncs);
    // Gives the id of the new row, or 0 if the call was removed earlier and its copy is turned
    // away.
    return must(store_message(store(), m, {}, at_ms));
  }
  std::vector<std::int64_t> ids(const std::vector<CallRegisterRow>& rows) {
    std::vector<std::int64_t> out;
    for (const auto& r : rows) out.push_back(r.id);
    return out;
  }
  // Reads the record of removed calls, with no record counting as an empty one. The dereference
  // needs text that parses, so a test that plants broken text must let a write replace it before
  // calling this.
  protocol::ChiamateTolte tolte() {
    auto value = must(meta_get(store(), "registro_tolte_v1"));
    if (!value) return {};
    return *protocol::json::from_json<protocol::ChiamateTolte>(as_text(*value));
  }

  // Empty until SetUp fills it, so store() may be used only after that.
  std::optional<Store> opened_;
  const std::string anna{test::kAnna};
  const std::string bruno{test::kBruno};
};

TEST_F(RegistroUnoAUnoTest, PageListsValidCallsOfTheAskedConversationsBeforeTheCursor) {
  auto a1 = call(anna, 1000, "a1");
  // The 1 wraps the call end in one sync layer, and the row must still be listed as a call.
  auto a2 = call(anna, 2000, "a2", 1);
  auto a3 = call(anna, 2000, "a3");
  auto b1 = call(bruno, 1500, "b1");
  // A hidden repeat, a row that no longer opens and a deleted call stay out.
  auto doppia = test::insert_message(store(), anna, {.outgoing = false, .state = "chiamata_doppia", .at_ms = 2500,
                                                    .speciale = test::fine_chiamata("a1")});
  auto deleted = test::insert_message(store(), anna, {.outgoing = false, .state = "ricevuto", .at_ms = 2600,
                                                     .speciale = test::fine_chiamata("a9"), .deleted = true});
  auto broken = call(anna, 2700, "a8");
  // The first two rows get a register row here, so that it's their state and their deletion that
  // keep them out of the page, not a missing entry. The third was registered by call and only has
  // its body overwritten with zeros that don't open.
  must(store().connection().exec(fmt::format(
      "INSERT INTO registro_chiamate (id, non_vista) VALUES ({}, 1), ({}, 1);"
      "UPDATE messages SET sealed_body = zeroblob(60) WHERE id = {}",
      doppia, deleted, broken)));

  auto page = must(call_register_page(store(), {anna}, 10, std::nullopt));
  EXPECT_EQ(ids(page), (std::vector<std::int64_t>{a3, a2, a1}));
  ASSERT_EQ(page.size(), 3u);
  EXPECT_EQ(page[0].peer, anna);
  EXPECT_EQ(page[0].call.call_id, "a3");
  EXPECT_EQ(page[0].call.esito, protocol::EsitoLocale::Persa);
  EXPECT_EQ(page[0].at_ms, 2000u);
  EXPECT_TRUE(page[0].non_vista);
  EXPECT_FALSE(page[0].outgoing);
  EXPECT_EQ(ids(must(call_register_page(store(), {anna, bruno}, 2, std::nullopt))), (std::vector<std::int64_t>{a3, a2}));
  // One page runs across both conversations: after a3 comes a2, which has the same time and a
  // lower id, then b1 at 1500 and a1 at 1000.
  EXPECT_EQ(ids(must(call_register_page(store(), {anna, bruno}, 10, CallCursor{2000, a3}))),
            (std::vector<std::int64_t>{a2, b1, a1}));
  EXPECT_EQ(ids(must(call_register_page(store(), {anna}, 10, CallCursor{2000, a2}))), (std::vector<std::int64_t>{a1}));
  EXPECT_TRUE(must(call_register_page(store(), {anna}, 0, std::nullopt)).empty());
  EXPECT_TRUE(must(call_register_page(store(), {}, 10, std::nullopt)).empty());
  // Without the conversation's key none of anna's rows can be opened. They drop out of the page
  // without making it fail.
  must(scope_key_destroy(store(), KeyScope::peer(anna)));
  EXPECT_EQ(ids(must(call_register_page(store(), {anna, bruno}, 10, std::nullopt))), (std::vector<std::int64_t>{b1}));
}

// A call written with a time before 1970 shows at 0 and pages there: the page after it does
// not bring it back.
TEST_F(RegistroUnoAUnoTest, ACallWrittenBefore1970PagesAtTheTimeItShows) {
  // The row really holds -5. The call helper couldn't write it, since its time is unsigned.
  auto prima = test::insert_message(store(), anna, {.outgoing = false, .state = "ricevuto", .at_ms = -5,
                                                   .speciale = test::fine_chiamata("prima")});
  must(store().connection().exec(fmt::format("INSERT INTO registro_chiamate (id, non_vista) VALUES ({}, 1)", prima)));
  auto zero = call(anna, 0, "zero");
  auto dopo = call(anna, 10, "dopo");
  auto page = must(call_register_page(store(), {anna}, 10, std::nullopt));
  EXPECT_EQ(ids(page), (std::vector<std::int64_t>{dopo, zero, prima}));
  ASSERT_EQ(page.size(), 3u);
  EXPECT_EQ(page[2].at_ms, 0u);
  // Both rows show the time 0, and prima follows zero because its id is lower. Comparing the
  // stored -5 with the cursor's time would also let prima through after its own cursor, and the
  // paging would never end; the next check rules that out.
  EXPECT_EQ(ids(must(call_register_page(store(), {anna}, 10, CallCursor{0, zero}))), (std::vector<std::int64_t>{prima}));
  EXPECT_TRUE(must(call_register_page(store(), {anna}, 10, CallCursor{0, prima})).empty());
}

TEST_F(RegistroUnoAUnoTest, ClearingDeletesTheRegisterMessagesAndRemembersTheShownCalls) {
  auto a1 = call(anna, 1000, "a1");
  // A second end of the call a1 is stored as a row of its own, but in the duplicate state.
  auto doppia = call(anna, 1100, "a1");
  auto b1 = call(bruno, 1000, "b1");
  auto plain = test::insert_message(store(), anna, {.outgoing = false, .state = "ricevuto"});
  EXPECT_EQ(test::state_of(store(), 0, doppia), "chiamata_doppia");
  // A register row without a message. Clearing takes it along with anna's rows, so a single
  // register row is left, the one of b1.
  must(store().connection().exec("INSERT INTO registro_chiamate (id, non_vista) VALUES (999, 1)"));
  EXPECT_EQ(must(call_register_clear(store(), {anna})), 2u);
  auto exists = [&](std::int64_t id) {
    return test::query_i64(store().connection(), fmt::format("SELECT COUNT(*) FROM messages WHERE id = {}", id)) == 1;
  };
  EXPECT_FALSE(exists(a1));
  EXPECT_FALSE(exists(doppia));
  EXPECT_TRUE(exists(b1));
  EXPECT_TRUE(exists(plain));
  EXPECT_EQ(test::query_i64(store().connection(), "SELECT COUNT(*) FROM registro_chiamate"), 1);
  // Only one entry is kept for a1, with the time 1000 of the shown call and not the 1100 of its
  // duplicate. The late copy below carries yet another time, so it's matched by conversation and
  // call id.
  EXPECT_EQ(tolte(), (protocol::ChiamateTolte{{{peer_idx_of(store(), anna).hex(), "a1", 1000}}}));
  // The remembered call does not come back from a late copy.
  EXPECT_EQ(call(anna, 1000 + 3600, "a1"), 0);
}

TEST_F(RegistroUnoAUnoTest, RemovedCallsAreKeptForTwoDaysAndAtMostAThousand) {
  constexpr std::uint64_t kHour = 3'600'000;
  // An empty list writes nothing, not even an empty record.
  must(call_register_removed_add(store(), {}));
  EXPECT_FALSE(must(meta_get(store(), "registro_tolte_v1")));
  // The two calls are 49 hours apart, one hour more than is kept, so vecchia goes. Both times lie
  // only days after 1970, so the age can't be measured from today's date, or nuova would go too.
  must(call_register_removed_add(store(), {{anna, "nuova", 100 * kHour}, {anna, "vecchia", 51 * kHour}}));
  EXPECT_EQ(tolte(), (protocol::ChiamateTolte{{{peer_idx_of(store(), anna).hex(), "nuova", 100 * kHour}}}));
  auto stored = must(meta_get(store(), "registro_tolte_v1"));
  // Each entry is an array of conversation index, call id and time, and 100 hours are 360000000
  // ms. The doubled braces are how fmt writes a single one.
  EXPECT_EQ(as_text(*stored), fmt::format(R"({{"voci":[["{}","nuova",360000000]]}})", peer_idx_of(store(), anna).hex()));

  // Broken text counts as an empty record, and the next add replaces it.
  must(meta_put(store(), "registro_tolte_v1", as_bytes("{rotto")));
  std::vector<ChiamataDaTogliere> many;
  // Times fall as i grows, so c0 is the newest call and c1000 the oldest. The limit drops c1000,
  // and because the record runs from oldest to newest, c999 ends up at the front and c0 at the
  // back.
  for (std::uint64_t i = 0; i < 1001; ++i) many.push_back({bruno, fmt::format("c{}", i), 1'000'000 - i});
  must(call_register_removed_add(store(), many));
  auto kept = tolte();
  ASSERT_EQ(kept.voci.size(), 1000u);
  EXPECT_EQ(kept.voci.front().call_id, "c999");
  EXPECT_EQ(kept.voci.back().call_id, "c0");
}

TEST_F(RegistroUnoAUnoTest, RemovingACallDeletesItsRowAndRemembersIt) {
  auto a1 = call(anna, 5000, "a1");
  // The repeat gets its own message and its own register row, which the checks below follow
  // separately.
  auto repeat = call(anna, 5100, "a1");
  EXPECT_FALSE(must(call_register_remove(store(), a1 + 100)));
  auto removed = must(call_register_remove(store(), a1));
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->id, a1);
  // Both messages are gone although only a1 was named.
  EXPECT_EQ(test::query_i64(store().connection(), "SELECT COUNT(*) FROM messages"), 0);
  EXPECT_EQ(test::query_i64(store().connection(), fmt::format("SELECT COUNT(*) FROM registro_chiamate WHERE id = {}", a1)), 0);
  // The repeat went with the call, its register row stays for the clean-up.
  EXPECT_EQ(test::query_i64(store().connection(), fmt::format("SELECT COUNT(*) FROM registro_chiamate WHERE id = {}", repeat)), 1);
  EXPECT_EQ(tolte(), (protocol::ChiamateTolte{{{peer_idx_of(store(), anna).hex(), "a1", 5000}}}));
  // A register row whose message is gone is dropped.
  EXPECT_FALSE(must(call_register_remove(store(), repeat)));
  EXPECT_EQ(test::query_i64(store().connection(), "SELECT COUNT(*) FROM registro_chiamate"), 0);
}

}  // namespace
}  // namespace qv::store
