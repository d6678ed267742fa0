/*
 * Exercises clearing a one-to-one conversation: which messages go, what is reported back, and how
 * whatever stays moves to a fresh conversation key. A test fills the store through the fixture's
 * helpers, saves the current key or its wrapped form, calls conversation_clear_until_tx and
 * compares rows, result and key slot. Passing no clear means a whole clear; a Svuotamento value
 * sets limits. Old key material has to be read before the call, because afterwards the same
 * lookups yield the new key.
 */
#include "qv/store/base/svuotamento.hpp"

#include "magazzino_di_prova.hpp"
#include "qv/store/account/sessions.hpp"
#include "qv/store/contatti/conversazione.hpp"
#include "righe_di_prova.hpp"

namespace qv::store {
namespace {

using protocol::Svuotamento;
using test::must;

#if defined(__SANITIZE_ADDRESS__)
// Both counts are even, so the test that alternates messages with and without a uid can expect
// exact halves.
constexpr int kManyMessages = 2'000;
#else
constexpr int kManyMessages = 10'000;
#endif

class SvuotamentoConversazione : public test::OpenStoreTest {
 protected:

  std::int64_t insert(std::string uid, std::int64_t at_ms, std::string_view peer = test::kAnna) {
    return test::insert_message(s(), peer, {false, "ricevuto", at_ms, std::move(uid)});
  }
  std::int64_t insert_call(std::string call_id, std::int64_t at_ms) {
    protocol::SealedMessage m;
    m.peer = std::string(test::kAnna);
    // The uid is built before call_id is moved from further down; after the move its content could
    // not be relied on. Call "c2" gets the uid "chiamata-c2", which a clear can list.
    m.uid = "chiamata-" + call_id;
    protocol::MessageBody::Text text;
    protocol::FineChiamata fine;
    fine.call_id = std::move(call_id);
    text.chiamata = fine;
    m.speciale = protocol::MessageBody{text};
    return insert_sealed(protocol::json::to_json(m), at_ms);
  }
  std::int64_t insert_sealed(std::string_view payload, std::int64_t at_ms) {
    // Seals the payload as given, so a text that is no valid message makes a row that opens under
    // the key but does not parse. The key is created on first use.
    auto key = must(scope_key_get_or_create(s(), KeyScope::peer(test::kAnna)));
    auto stmt = must(s().connection().prepare(
        "INSERT INTO messages (peer_idx, outgoing, sealed_body, at_ms, state) VALUES (?1, 0, ?2, ?3, 'ricevuto')"));
    stmt.bind_all(peer_idx_of(s(), test::kAnna), seal_blob(key.expose(), as_bytes(payload)), at_ms);
    must(stmt.run());
    return s().connection().last_insert_rowid();
  }
  // A row of a re-sealed table, sealed under the conversation key as its owner writes it.
  void put_sealed_row(std::string_view sql, std::string_view payload) {
    // The key is only looked up here and then dereferenced, so a message of Anna's has to be
    // inserted first.
    auto key = must(scope_key_get(s(), KeyScope::peer(test::kAnna)));
    auto stmt = must(s().connection().prepare(sql));
    stmt.bind_all(peer_idx_of(s(), test::kAnna), seal_blob(key->expose(), as_bytes(payload)));
    must(stmt.run());
  }
  std::string times_left() {
    // Spans the messages of all peers, not just Anna's. Over no rows group_concat gives NULL,
    // which coalesce turns into an empty string.
    return test::query_text(s().connection(),
                            "SELECT coalesce(group_concat(at_ms), '') FROM (SELECT at_ms FROM messages ORDER BY at_ms)");
  }
  Bytes wrapped_key() {
    auto stmt = must(s().connection().prepare("SELECT wrapped FROM key_slots WHERE scope_idx = ?1"));
    stmt.bind(1, peer_idx_of(s(), test::kAnna));
    must(stmt.require_row());
    return must(stmt.blob(0));
  }
  std::int64_t count(std::string_view table_sql) { return test::query_i64(s().connection(), table_sql); }

  protocol::IdentityAddress anna = test::address(test::kAnna);
};

TEST_F(SvuotamentoConversazione, WithoutKeyOnlyThePurgesRun) {
  std::vector<std::pair<std::string, std::optional<Svuotamento>>> purged;
  std::vector<ClearListPurge> purges = {[&](Store&, std::string_view conversation, const std::optional<Svuotamento>& s) {
    purged.emplace_back(std::string(conversation), s);
    return Result<void>{};
  }};
  insert("b", 5, test::kBruno);
  // The three values are the listed uids, prima_di_ms and fino_ms. Anna has no key because the
  // only message is Bruno's, so nothing is reported as cleared, yet the purge still receives the
  // clear exactly as passed in.
  auto result = must(conversation_clear_until_tx(s(), anna, Svuotamento{{"x"}, std::nullopt, 9}, purges));
  EXPECT_EQ(result.svuotamento, Svuotamento{});
  EXPECT_FALSE(result.rotated);
  EXPECT_TRUE(result.deleted_messages.empty());
  ASSERT_EQ(purged.size(), 1u);
  EXPECT_EQ(purged[0].first, test::kAnna);
  EXPECT_EQ(purged[0].second, (Svuotamento{{"x"}, std::nullopt, 9}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 1);
}

TEST_F(SvuotamentoConversazione, WholeClearTakesEverythingAndResealsTheRest) {
  insert("u1", 10);
  insert("", 30);
  insert("u2", 20);
  insert("altra", 40, test::kBruno);
  // This row opens but is no message. It is deleted with the rest and its time, 50, becomes
  // fino_ms, yet it is not among the three deleted_messages: those are u1, u2 and the one without
  // a uid.
  insert_sealed("non si legge", 50);
  must(put_reaction(s(), anna, "u1", as_bytes("bruno"), "👍", 1));
  must(add_read_marks(s(), anna, std::vector<std::string>{"u1", "zz"}, 1));
  must(set_draft(s(), anna, "bozza", 1));
  put_sealed_row("INSERT INTO contacts (peer_idx, sealed, added_at_ms) VALUES (?1, ?2, 0)", "contatto");
  put_sealed_row("INSERT INTO device_lists (peer_idx, sealed) VALUES (?1, ?2)", "dispositivi");
  // Borrows Anna's peer_idx from the contacts row written above, so that insert has to come first.
  // The one-byte blob cannot be opened, which makes this the session that the re-sealing drops.
  must(s().connection().exec("INSERT INTO sessions (peer_idx, device_id, sealed, updated_at_ms) "
                              "SELECT peer_idx, 'rotto', x'00', 0 FROM contacts"));
  const Uuid device = *Uuid::parse("00000000-0000-4000-8000-000000000001");
  must(session_put_parts(s(), anna, device, as_bytes("testa"), as_bytes("chiavi"), 0));
  auto old_key = must(scope_key_get(s(), KeyScope::peer(test::kAnna)));
  auto old_wrapped = wrapped_key();

  auto result = must(conversation_clear_until_tx(s(), anna, std::nullopt));
  EXPECT_TRUE(result.rotated);
  EXPECT_EQ(result.svuotamento, (Svuotamento{{"u2", "u1"}, std::nullopt, 50}));
  EXPECT_EQ(result.deleted_messages.size(), 3u);
  EXPECT_EQ(times_left(), "40");
  EXPECT_EQ(count("SELECT COUNT(*) FROM reactions"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM read_marks"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM drafts"), 0);
  // The session that no longer opened went with the re-sealing; the others follow the new key,
  // a session's keys kept apart with it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 1);
  EXPECT_EQ(test::bytes_of(*must(session_get(s(), anna, device))), to_bytes("testachiavi"));
  EXPECT_NE(wrapped_key(), old_wrapped);
  auto new_key = must(scope_key_get(s(), KeyScope::peer(test::kAnna)));
  for (auto sql : {"SELECT sealed FROM contacts", "SELECT sealed FROM device_lists", "SELECT sealed FROM sessions",
                   "SELECT sealed FROM session_kem_keys"}) {
    auto sealed = test::query_blob(s().connection(), sql);
    EXPECT_TRUE(open_sealed_blob(new_key->expose(), sealed)) << sql;
    EXPECT_FALSE(open_sealed_blob(old_key->expose(), sealed)) << sql;
  }
  // Bruno's conversation is untouched.
  EXPECT_TRUE(must(get_message(s(), 4)));
}

TEST_F(SvuotamentoConversazione, ReceivedClearTakesWhatItCovers) {
  struct Row {
    std::string uid;
    std::int64_t at_ms;
    bool deleted;
  };
  struct Case {
    std::string name;
    Svuotamento clear;
    std::vector<Row> rows;
  };
  // A row with a uid goes if it is listed or older than prima_di_ms; a row without one goes only
  // up to fino_ms. In the last case b at 99 is below 100 and goes, c at 100 stays, and the row
  // without a uid stays at 1 because fino_ms is 0, although 1 is below the cut.
  std::vector<Case> cases = {
      {"listed uid newer than fino_ms goes", {{"a"}, std::nullopt, 10}, {{"a", 900, true}, {"b", 5, false}}},
      {"uid not listed stays without prima_di_ms", {{}, std::nullopt, 1000}, {{"b", 5, false}, {"", 1000, true}, {"", 1001, false}}},
      {"prima_di_ms takes older uids", {{"a"}, 100, 0}, {{"a", 500, true}, {"b", 99, true}, {"c", 100, false}, {"", 1, false}}},
  };
  for (const auto& c : cases) {
    must(s().connection().exec("DELETE FROM messages; DELETE FROM reactions; DELETE FROM read_marks;"));
    std::string expected_left;
    for (const auto& r : c.rows) {
      insert(r.uid, r.at_ms);
      if (!r.uid.empty()) {
        must(put_reaction(s(), anna, r.uid, as_bytes("bruno"), "👍", 1));
        must(add_read_marks(s(), anna, std::vector<std::string>{r.uid}, 1));
      }
    }
    must(set_draft(s(), anna, "bozza", 1));
    must(conversation_clear_until_tx(s(), anna, c.clear));
    std::vector<std::int64_t> left;
    std::int64_t with_uid_left = 0;
    for (const auto& r : c.rows)
      if (!r.deleted) {
        left.push_back(r.at_ms);
        with_uid_left += r.uid.empty() ? 0 : 1;
      }
    std::ranges::sort(left);
    // GCC 12 at -O2 reports a false overlap when text is put before a temporary string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    for (auto t : left) expected_left += (expected_left.empty() ? "" : ",") + std::to_string(t);
#pragma GCC diagnostic pop
    EXPECT_EQ(times_left(), expected_left) << c.name;
    EXPECT_EQ(count("SELECT COUNT(*) FROM reactions"), with_uid_left) << c.name;
    EXPECT_EQ(count("SELECT COUNT(*) FROM read_marks"), with_uid_left) << c.name;
    // The draft goes even when the clear leaves messages standing.
    EXPECT_EQ(count("SELECT COUNT(*) FROM drafts"), 0) << c.name;
  }
}

TEST_F(SvuotamentoConversazione, ReceivedClearKeepsRowsThatDoNotParseAndAWholeClearDoesNot) {
  insert("", 10);
  insert_sealed("forma nuova", 20);
  std::vector<LogEvent> logged;
  // The sink writes to a local vector by reference, so the previous one has to be put back before
  // the test ends.
  auto previous = log_sink_set([&](const LogEvent& e) { logged.push_back(e); });
  auto partial = must(conversation_clear_until_tx(s(), anna, Svuotamento{{}, std::nullopt, 100}));
  log_sink_set(previous);
  EXPECT_EQ(times_left(), "20");
  // The result tells what was really removed: the row at 10, not the limit of 100 that was asked
  // for, nor the kept row at 20.
  EXPECT_EQ(partial.svuotamento.fino_ms, 10u);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].message, kRigaIllegibileTenuta);
  // The kept row moved to the new key.
  auto key = must(scope_key_get(s(), KeyScope::peer(test::kAnna)));
  EXPECT_TRUE(open_sealed_blob(key->expose(), test::query_blob(s().connection(), "SELECT sealed_body FROM messages")));

  auto whole = must(conversation_clear_until_tx(s(), anna, std::nullopt));
  EXPECT_EQ(times_left(), "");
  // The row that does not parse is deleted now and lends its time to fino_ms, but there is no
  // message to return for it.
  EXPECT_EQ(whole.svuotamento, (Svuotamento{{}, std::nullopt, 20}));
  EXPECT_TRUE(whole.deleted_messages.empty());
}

TEST_F(SvuotamentoConversazione, DeletedCallRowsGoToTheRegisterOfRemovedCalls) {
  insert_call("c1", 10);
  insert("u", 20);
  insert_call("c2", 30);
  std::vector<std::string> noted;
  RemovedCallsNote note = [&](Store&, const std::vector<StoredMessage>& rows) {
    // Dereferences chiamata without a check, so it relies on being handed call rows only; u is
    // deleted by the same clear and does not reach it.
    for (const auto& r : rows) noted.push_back(r.chiamata->call_id);
    return Result<void>{};
  };
  must(conversation_clear_until_tx(s(), anna, Svuotamento{{"chiamata-c2", "u"}, std::nullopt, 0}, {}, note));
  EXPECT_EQ(noted, std::vector<std::string>{"c2"});
  EXPECT_EQ(times_left(), "10");
}

TEST_F(SvuotamentoConversazione, FailureLeavesEverythingAsItWas) {
  insert("u1", 10);
  auto old_wrapped = wrapped_key();
  RemovedCallsNote failing = [](Store&, const std::vector<StoredMessage>&) -> Result<void> {
    return std::unexpected(StoreError::cannot_open());
  };
  insert_call("c", 20);
  ASSERT_FALSE(conversation_clear_until_tx(s(), anna, std::nullopt, {}, failing));
  EXPECT_EQ(wrapped_key(), old_wrapped);
  EXPECT_EQ(times_left(), "10,20");
  EXPECT_TRUE(must(get_message(s(), 1)));
}

// Every surviving message re-sealed under the new key; after the cleanup neither the old
// wrapped key nor a blob sealed under the old key is left in the file or its log.
TEST_F(SvuotamentoConversazione, ManyMessagesMoveToTheNewKeyAndTheOldBytesLeaveTheFile) {
  must(in_write_transaction(s(), [&](Store&) -> Result<void> {
    // Even values of i get a uid, so the odd ones are the half that a clear by fino_ms takes. Ids
    // start at 1, hence id = i + 1.
    for (int i = 0; i < kManyMessages; ++i) insert(i % 2 == 0 ? fmt::format("u{}", i) : "", 1000 + i);
    return {};
  }));
  must(store_maintenance_run(s()));
  auto old_key = must(scope_key_get(s(), KeyScope::peer(test::kAnna)));
  auto old_wrapped = wrapped_key();
  std::vector<Bytes> old_blobs;
  // Id 1 has a uid and survives re-sealed; the middle and last ids are even, so their i is odd and
  // they are deleted. The search below thus looks for bytes left by an update as well as by a
  // delete.
  for (auto id : {1, kManyMessages / 2, kManyMessages})
    old_blobs.push_back(test::query_blob(s().connection(), fmt::format("SELECT sealed_body FROM messages WHERE id = {}", id)));

  // Covers the messages without a uid: half go, the other half is re-sealed.
  auto result = must(conversation_clear_until_tx(s(), anna, Svuotamento{{}, std::nullopt, UINT64_MAX}));
  EXPECT_TRUE(result.rotated);
  // The limit is the greatest unsigned 64-bit value, while stored times are signed. Converted to
  // signed it would become -1 and cover nothing, so this count also checks the comparison at that
  // end.
  EXPECT_EQ(result.deleted_messages.size(), static_cast<std::size_t>(kManyMessages / 2));

  auto new_key = must(scope_key_get(s(), KeyScope::peer(test::kAnna)));
  auto stmt = must(s().connection().prepare("SELECT sealed_body FROM messages"));
  std::size_t left = 0;
  while (must(stmt.step())) {
    auto sealed = must(stmt.blob(0));
    ASSERT_TRUE(open_sealed_blob(new_key->expose(), sealed));
    ASSERT_FALSE(open_sealed_blob(old_key->expose(), sealed));
    ++left;
  }
  EXPECT_EQ(left, static_cast<std::size_t>(kManyMessages / 2));

  // In WAL mode SQLite writes changed pages to the -wal file before copying them into the main
  // one, so old bytes can linger in either.
  for (const auto& path : {db_path(), std::filesystem::path(db_path().string() + "-wal")}) {
    EXPECT_FALSE(test::file_contains(path, old_wrapped)) << path;
    for (const auto& blob : old_blobs) EXPECT_FALSE(test::file_contains(path, blob)) << path;
  }
}

}  // namespace
}  // namespace qv::store
