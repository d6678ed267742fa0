/*
 * Checks the rule that decides which messages a clear covers, the summary built from cleared rows,
 * and their use on a group's messages, reactions, drafts and info. The first two are plain
 * functions tested without a store; the rest goes through group_clear_until and its _tx form on an
 * open one. Clearing a group that has a key also replaces that key, so rows that stay must be
 * re-sealed, and tests save the old key or its wrapped form beforehand to compare.
 */
#include "qv/store/base/svuotamento.hpp"

#include "magazzino_di_prova.hpp"
#include "messaggio_di_prova.hpp"
#include "qv/store/gruppi/gruppi.hpp"
#include "qv/store/gruppi/bozze_di_gruppo.hpp"
#include "qv/store/gruppi/reazioni_di_gruppo.hpp"

namespace qv::store {
namespace {

using protocol::Svuotamento;
using test::must;
using test::ProvaCodec;

class SvuotamentoTest : public test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    opened_.emplace(open());
  }
  Store& db() { return *opened_; }

  // Empty until SetUp has run; db() dereferences it without a check.
  std::optional<Store> opened_;

  std::int64_t insert(std::string_view group, std::optional<std::string> uid, std::int64_t at_ms) {
    ProvaMessaggio m{"anna", fmt::format("testo {}", at_ms), std::move(uid)};
    return must(group_message_insert(db(), {std::string(group), false, protocol::json::to_json(m), at_ms, "ricevuto"}));
  }
  std::vector<std::int64_t> times_left(std::string_view group) {
    std::vector<std::int64_t> out;
    for (const auto& r : must(group_message_rows_page<ProvaCodec>(db(), group, 100000))) out.push_back(r.row.at_ms);
    return out;
  }
  Bytes wrapped_key_of(std::string_view group) {
    auto stmt = must(db().connection().prepare("SELECT wrapped FROM key_slots WHERE scope_idx = ?1"));
    stmt.bind(1, gruppo_idx_of(db(), group));
    must(stmt.require_row());
    return must(stmt.blob(0));
  }
};

TEST(SvuotamentoCovers, RuleOfAReceivedClear) {
  Svuotamento cut{{"a"}, 100, 50};
  Svuotamento listed{{"a"}, std::nullopt, 50};
  std::unordered_set<std::string> uids = {"a"};
  struct Case {
    const Svuotamento* clear;
    std::string_view uid;
    std::uint64_t at_ms;
    bool covered;
  };
  // The two bounds differ. The cut is exclusive, so with prima_di_ms 100 a time of 99 is covered
  // and 100 is not, while fino_ms is inclusive, so 50 is covered and 51 is not.
  const std::vector<Case> cases = {
      {&listed, "a", 999, true},  // listed, newer than fino_ms
      {&listed, "b", 1, false},   // not listed and no cut: survives whatever its time
      {&cut, "b", 99, true},      // older than the cut
      {&cut, "b", 100, false},
      {&listed, "", 50, true},    // no uid, up to fino_ms
      {&listed, "", 51, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(detail::svuotamento_covers(*c.clear, uids, c.uid, c.at_ms), c.covered) << c.uid << " " << c.at_ms;
}

TEST(SvuotamentoOf, ListsTheNewestAndCutsTheRest) {
  std::vector<detail::ClearedRow> rows;
  // One row more than the list holds, with times 1000 to 2000; the uid is the index padded to 36
  // digits. Rows 1 to 1000 are listed, and row 0, at time 1000, is left for the cut.
  for (std::uint64_t i = 0; i < 1001; ++i) rows.push_back({fmt::format("{:036}", i), 1000 + i});
  rows.push_back({"", 5000});
  auto clear = detail::svuotamento_of(rows);
  ASSERT_EQ(clear.uid.size(), 1000u);
  EXPECT_EQ(clear.uid.front(), fmt::format("{:036}", 1000));
  // Because the cut is exclusive, 1001, the time of the oldest listed row, still takes the
  // unlisted one at 1000. The row without a uid takes no place in the list but sets fino_ms to
  // 5000.
  EXPECT_EQ(clear.prima_di_ms, std::optional<std::uint64_t>(1001));
  EXPECT_EQ(clear.fino_ms, 5000u);
  EXPECT_EQ(detail::svuotamento_of({}), Svuotamento{});
}

TEST_F(SvuotamentoTest, GroupWithoutKeyIsLeftAlone) {
  auto result = must(group_clear_until<ProvaCodec>(db(), "g", std::nullopt));
  EXPECT_FALSE(result.rotated);
  EXPECT_EQ(result.svuotamento, Svuotamento{});
  // With no key replaced, no cleanup is left waiting either.
  EXPECT_EQ(test::query_i64(db().connection(), "SELECT COUNT(*) FROM store_maintenance"), 0);
}

TEST_F(SvuotamentoTest, WholeClearTakesEverythingAndRotatesTheKey) {
  insert("g", "u1", 10);
  insert("g", std::nullopt, 20);
  insert("h", "u9", 5);
  must(group_put(db(), "g", as_bytes("info"), 1));
  must(group_reaction_put(db(), "g", "u1", "bruno", "👍", 1));
  must(group_draft_put(db(), "g", "bozza", 1));
  auto old_wrapped = wrapped_key_of("g");

  auto result = must(group_clear_until_tx<ProvaCodec>(db(), "g", std::nullopt));
  EXPECT_TRUE(result.rotated);
  EXPECT_EQ(result.deleted_group_messages.size(), 2u);
  EXPECT_EQ(result.svuotamento, (Svuotamento{{"u1"}, std::nullopt, 20}));
  EXPECT_TRUE(times_left("g").empty());
  EXPECT_EQ(times_left("h"), std::vector<std::int64_t>{5});
  EXPECT_TRUE(must(group_reactions_list(db(), "g", "u1")).empty());
  EXPECT_TRUE(must(group_drafts_list(db())).empty());
  EXPECT_NE(wrapped_key_of("g"), old_wrapped);
  // A clear does not delete the group's info; that it can still be read after the rotation shows
  // it was re-sealed under the new key.
  EXPECT_EQ(must(group_get(db(), "g")), std::optional<std::string>("info"));
}

TEST_F(SvuotamentoTest, ReceivedClearTakesWhatItCoversAndKeepsRowsThatDoNotParse) {
  insert("g", "listed", 900);
  insert("g", "other", 1);
  insert("g", std::nullopt, 40);
  insert("g", std::nullopt, 60);
  // Held from before the clear: it seals the row that does not parse, and later shows that the
  // moved row no longer opens with it.
  auto key = must(group_scope_key_get(db(), "g"));
  {
    auto stmt = must(db().connection().prepare(
        "INSERT INTO group_messages (group_id, outgoing, sealed, at_ms, state) VALUES ('g', 0, ?1, 2, 'ricevuto')"));
    stmt.bind(1, seal_blob(key->expose(), as_bytes("forma nuova")));
    must(stmt.run());
  }
  must(group_reaction_put(db(), "g", "listed", "bruno", "👍", 1));
  must(group_reaction_put(db(), "g", "other", "bruno", "👍", 1));
  must(group_draft_put(db(), "g", "bozza", 1));

  std::vector<LogEvent> logged;
  auto previous = log_sink_set([&](const LogEvent& e) { logged.push_back(e); });
  auto result = must(group_clear_until_tx<ProvaCodec>(db(), "g", Svuotamento{{"listed"}, std::nullopt, 50}));
  log_sink_set(previous);

  // The clear reported back is built from the rows removed, at 900 and 40, so fino_ms rises from
  // the given 50 to 900. The row at 2 lies within the limit but stays because it does not parse,
  // and the one at 1 stays because its uid is not listed.
  EXPECT_EQ(result.svuotamento, (Svuotamento{{"listed"}, std::nullopt, 900}));
  EXPECT_TRUE(result.rotated);
  EXPECT_EQ(test::query_text(db().connection(),
                             "SELECT group_concat(at_ms) FROM (SELECT at_ms FROM group_messages ORDER BY at_ms)"),
            "1,2,60");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].message, kRigaIllegibileTenuta);
  // The kept row moved to the new key with the others.
  auto fresh = must(group_scope_key_get(db(), "g"));
  auto kept = test::query_blob(db().connection(), "SELECT sealed FROM group_messages WHERE at_ms = 2");
  EXPECT_TRUE(open_sealed_blob(fresh->expose(), kept));
  EXPECT_FALSE(open_sealed_blob(key->expose(), kept));
  EXPECT_TRUE(must(group_reactions_list(db(), "g", "listed")).empty());
  EXPECT_EQ(must(group_reactions_list(db(), "g", "other")).size(), 1u);
  EXPECT_TRUE(must(group_drafts_list(db())).empty());
}

TEST_F(SvuotamentoTest, RowThatNoLongerOpensIsDroppedByTheResealing) {
  must(group_put(db(), "g", as_bytes("info"), 1));
  must(group_put(db(), "h", as_bytes("altro"), 1));
  // Leaves g with a key but with info that cannot be opened. The clear below finds no messages to
  // take, yet it still re-seals, and the row that cannot be moved is dropped. Group h is outside
  // that clear and keeps its info.
  must(db().connection().exec("UPDATE groups SET sealed = x'00' WHERE group_id = 'g'"));
  must(group_clear_until<ProvaCodec>(db(), "g", Svuotamento{}));
  EXPECT_EQ(test::query_i64(db().connection(), "SELECT COUNT(*) FROM groups"), 1);
  EXPECT_EQ(must(group_get(db(), "h")), std::optional<std::string>("altro"));
}

TEST_F(SvuotamentoTest, FailureLeavesTheOldKeyInForce) {
  insert("g", "u1", 10);
  auto old_wrapped = wrapped_key_of("g");
  // An error from a purge fails the clear as a whole, so the message and the wrapped key must both
  // be found as they were.
  std::vector<ClearListPurge> purges = {[](Store&, std::string_view, const std::optional<Svuotamento>&) -> Result<void> {
    return std::unexpected(StoreError::cannot_open());
  }};
  ASSERT_FALSE(group_clear_until_tx<ProvaCodec>(db(), "g", std::nullopt, purges));
  EXPECT_EQ(wrapped_key_of("g"), old_wrapped);
  EXPECT_EQ(times_left("g"), std::vector<std::int64_t>{10});
}

// 10,000 messages re-sealed under the new key; after the cleanup neither the old wrapped key
// nor a blob sealed under the old key is left in the file or its log.
TEST_F(SvuotamentoTest, TenThousandMessagesMoveToTheNewKeyAndTheOldBytesLeaveTheFile) {
  constexpr int kMessages = 10'000;
  must(in_write_transaction(db(), [&](Store&) -> Result<void> {
    for (int i = 0; i < kMessages; ++i) insert("g", fmt::format("u{}", i), 1000 + i);
    return {};
  }));
  must(store_maintenance_run(db()));
  auto old_key = must(group_scope_key_get(db(), "g"));
  auto old_wrapped = wrapped_key_of("g");
  std::vector<Bytes> old_blobs;
  // All three sampled rows survive this clear, so the search below looks for what an overwritten
  // body may leave behind, not for the bytes of a deleted row.
  for (auto id : {1, kMessages / 2, kMessages})
    old_blobs.push_back(test::query_blob(db().connection(), fmt::format("SELECT sealed FROM group_messages WHERE id = {}", id)));

  // A received clear that covers nothing: every message stays and is re-sealed.
  auto result = must(group_clear_until_tx<ProvaCodec>(db(), "g", Svuotamento{}));
  EXPECT_TRUE(result.rotated);
  EXPECT_TRUE(result.deleted_group_messages.empty());

  auto new_key = must(group_scope_key_get(db(), "g"));
  // The page limit equals the number of messages and they are read through the codec, so a row
  // lost on the way to the new key would show here.
  EXPECT_EQ(must(group_message_rows_page<ProvaCodec>(db(), "g", kMessages)).size(), static_cast<std::size_t>(kMessages));
  auto any = test::query_blob(db().connection(), "SELECT sealed FROM group_messages WHERE id = 7");
  EXPECT_TRUE(open_sealed_blob(new_key->expose(), any));
  EXPECT_FALSE(open_sealed_blob(old_key->expose(), any));

  for (const auto& path : {db_path(), std::filesystem::path(db_path().string() + "-wal")}) {
    EXPECT_FALSE(test::file_contains(path, old_wrapped)) << path;
    for (const auto& blob : old_blobs) EXPECT_FALSE(test::file_contains(path, blob)) << path;
  }
}

}  // namespace
}  // namespace qv::store
