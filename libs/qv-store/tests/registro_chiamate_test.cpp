/*
 * Exercises the call register in its two halves: group entries, held together as one JSON record
 * under a meta key, and one-to-one rows, held in a table whose ids are those of messages. The
 * helpers build group entries in memory and insert one-to-one rows by SQL, and the tests then read
 * back through the register's calls or look at the storage directly. Unseen counting is separate
 * for each half, while marking as seen covers both.
 */
#include "qv/store/registro_chiamate.hpp"

#include "magazzino_di_prova.hpp"
#include "qv/store/keys.hpp"

namespace qv::store {
namespace {

using test::must;

class RegistroChiamateTest : public ::testing::Test {
 protected:
  // The fixture is built anew for each test, so no register entry carries over from one to the
  // next.
  Store store = must(store_open_in_memory(test::root_key(1)));

  // Derives the call id from the number, so voce(2, ...) has "c2", and leaves the duration unset.
  VoceDiGruppo voce(std::uint64_t n, std::string group, std::uint64_t at_ms, bool non_vista = false) {
    return {n, std::move(group), fmt::format("c{}", n), at_ms, true, std::nullopt, false, false, non_vista};
  }
  std::vector<std::uint64_t> numbers(const std::vector<VoceDiGruppo>& voci) {
    std::vector<std::uint64_t> out;
    for (const auto& v : voci) out.push_back(v.n);
    return out;
  }
  // Writes an incoming message and its register row under the same id, which is how the two tables
  // are joined. The body is a single byte and not a sealed record, so these rows suit only calls
  // that don't open it.
  std::int64_t call_row(std::string_view address, std::string_view state, bool non_vista) {
    auto stmt = must(store.connection().prepare(
        "INSERT INTO messages (peer_idx, outgoing, sealed_body, at_ms, state) VALUES (?1, 0, x'00', 1, ?2)"));
    stmt.bind_all(peer_idx_of(store, address), state);
    must(stmt.run());
    // Read before the next insert on this connection, which may change the value.
    auto id = store.connection().last_insert_rowid();
    auto mark = must(store.connection().prepare("INSERT INTO registro_chiamate (id, non_vista) VALUES (?1, ?2)"));
    mark.bind_all(id, non_vista ? 1 : 0);
    must(mark.run());
    return id;
  }
};

TEST_F(RegistroChiamateTest, GroupRegisterWritesItsFormAndAnEmptyOneIsNoRecord) {
  // The comparison is on exact text, so key order matters too. The second entry has no duration
  // and its "durata_s" key is left out instead of written as null.
  VociDiGruppo register_{3, {voce(1, "g", 10), voce(2, "h", 20, true)}};
  register_.voci[0].durata_s = 61;
  must(call_register_group_save(store, register_));
  auto stored = must(meta_get(store, "registro_gruppi_v1"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(std::string(stored->begin(), stored->end()),
            R"({"prossimo":3,"voci":[{"n":1,"group_id":"g","call_id":"c1","at_ms":10,"entrato":true,"durata_s":61,)"
            R"("video":false,"ho_aperto_io":false,"non_vista":false},{"n":2,"group_id":"h","call_id":"c2","at_ms":20,)"
            R"("entrato":true,"video":false,"ho_aperto_io":false,"non_vista":true}]})");
  EXPECT_EQ(must(call_register_group_load(store)), register_);

  // With no entries the record is removed, so the next number, 7, is not kept either.
  must(call_register_group_save(store, VociDiGruppo{7, {}}));
  EXPECT_EQ(must(meta_get(store, "registro_gruppi_v1")), std::nullopt);
}

TEST_F(RegistroChiamateTest, UnreadableGroupRegisterIsEmpty) {
  // Not JSON, a missing "prossimo", and an entry without "entrato": each makes the whole register
  // load as the default value, not as an error.
  for (std::string_view text : {"non json", R"({"voci":[]})",
                                R"({"prossimo":1,"voci":[{"n":1,"group_id":"g","call_id":"c","at_ms":1}]})"}) {
    must(meta_put(store, "registro_gruppi_v1", as_bytes(text)));
    EXPECT_EQ(must(call_register_group_load(store)), VociDiGruppo{}) << text;
  }
  // The outer record is also accepted as an array, its fields taken by position: 4 is "prossimo"
  // and the list is "voci".
  must(meta_put(store, "registro_gruppi_v1",
                as_bytes(R"([4,[{"n":1,"group_id":"g","call_id":"c","at_ms":1,"entrato":false}]])")));
  EXPECT_EQ(must(call_register_group_load(store)).prossimo, 4u);
}

TEST_F(RegistroChiamateTest, GroupPageIsNewestFirstBeforeTheCursor) {
  // Entries 2 and 3 share the time 20, so the higher number comes first, and entry 5, with time 5,
  // comes last despite its number.
  must(call_register_group_save(store, {9, {voce(1, "g", 10), voce(2, "g", 20), voce(3, "g", 20), voce(4, "h", 30),
                                            voce(5, "g", 5)}}));
  EXPECT_EQ(numbers(must(call_register_group_page(store, {"g"}, 10, std::nullopt))),
            (std::vector<std::uint64_t>{3, 2, 1, 5}));
  EXPECT_EQ(numbers(must(call_register_group_page(store, {"g", "h"}, 2, std::nullopt))),
            (std::vector<std::uint64_t>{4, 3}));
  // The cursor is a time and a number and is itself excluded: after (20, 3) the page goes on with
  // 2, which has the same time and a lower number.
  EXPECT_EQ(numbers(must(call_register_group_page(store, {"g"}, 10, GroupCallCursor{20, 3}))),
            (std::vector<std::uint64_t>{2, 1, 5}));
  EXPECT_TRUE(must(call_register_group_page(store, {"g"}, 0, std::nullopt)).empty());
}

TEST_F(RegistroChiamateTest, GroupEditsRemoveOnlyWhatTheyName) {
  // Number 8 matches nothing and gives false. Once 3 is removed, clearing "g" finds only entry 1
  // and returns 1, which leaves entry 2 of "h".
  must(call_register_group_save(store, {9, {voce(1, "g", 10, true), voce(2, "h", 20, true), voce(3, "g", 30)}}));
  EXPECT_EQ(must(call_register_group_unseen_count(store, {"g"})), 1u);
  EXPECT_FALSE(must(call_register_group_remove(store, 8)));
  EXPECT_TRUE(must(call_register_group_remove(store, 3)));
  EXPECT_EQ(must(call_register_group_clear(store, {"g"})), 1u);
  EXPECT_EQ(numbers(must(call_register_group_load(store)).voci), std::vector<std::uint64_t>{2});
  // Forgetting "h" takes the last entry, so the stored record goes as well.
  must(call_register_group_forget(store, "h"));
  EXPECT_EQ(must(meta_get(store, "registro_gruppi_v1")), std::nullopt);
}

TEST_F(RegistroChiamateTest, UnseenCountsOnlyAskedConversationsAndNoDuplicates) {
  // Of the three rows for this address only the first counts: the second is in the duplicate state
  // and the third is already seen.
  call_row("anna@x", "ricevuto", true);
  call_row("anna@x", "chiamata_doppia", true);
  call_row("anna@x", "ricevuto", false);
  call_row("bruno@x", "ricevuto", true);
  EXPECT_EQ(must(call_register_unseen_count(store, {"anna@x"})), 1u);
  EXPECT_EQ(must(call_register_unseen_count(store, {"anna@x", "bruno@x"})), 2u);
  // An empty list of conversations means none, not all of them.
  EXPECT_EQ(must(call_register_unseen_count(store, {})), 0u);
}

TEST_F(RegistroChiamateTest, MarkSeenCoversBothHalvesAndDropsOrphans) {
  call_row("anna@x", "ricevuto", true);
  // Its message is deleted below, which leaves a register row pointing at nothing.
  auto gone = call_row("anna@x", "ricevuto", true);
  must(call_register_group_save(store, {9, {voce(1, "g", 10, true), voce(2, "g", 20)}}));
  auto del = must(store.connection().prepare("DELETE FROM messages WHERE id = ?1"));
  del.bind(1, gone);
  must(del.run());
  // Two one-to-one rows (the orphan too) and one group entry.
  EXPECT_EQ(must(call_register_mark_seen(store)), 3u);
  // The orphan is gone, while the row whose message still exists stays and is only marked seen.
  EXPECT_EQ(test::query_i64(store.connection(), "SELECT COUNT(*) FROM registro_chiamate"), 1);
  EXPECT_EQ(must(call_register_group_unseen_count(store, {"g"})), 0u);
  // With nothing left unseen, a second call changes nothing and returns 0.
  EXPECT_EQ(must(call_register_mark_seen(store)), 0u);
}

TEST_F(RegistroChiamateTest, RowDeleteTakesOneRegisterRow) {
  auto id = call_row("anna@x", "ricevuto", true);
  must(call_register_row_delete(store, id));
  // Deleting a row that is already gone succeeds, so callers may repeat it.
  must(call_register_row_delete(store, id));
  EXPECT_EQ(test::query_i64(store.connection(), "SELECT COUNT(*) FROM registro_chiamate"), 0);
}

}  // namespace
}  // namespace qv::store
