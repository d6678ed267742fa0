/*
 * Plants rows in an older layout, writes a marker row into meta, closes the store and opens it
 * again, because the conversions under test run during the open. A conversion that succeeds
 * removes its marker; one that fails leaves the marker, so a later open tries again. The checks
 * then read the tables with plain SQL and open the sealed values with the key that should now own
 * them. The first store has to be closed before the second open, which is why the setup sits in
 * its own block. One case stands apart and checks the length-prefixed join that the reindexing
 * uses for its payloads.
 */
#include <gtest/gtest.h>

#include "magazzino_di_prova.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/migrazioni.hpp"
#include "qv/store/base/sealed_blob.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"
#include "qv/store/messaggi/righe.hpp"

namespace qv::store {
namespace {

using test::bytes_of;
using test::must;
using test::query_i64;

constexpr std::string_view kAddress = "realm:PUBLIC/aci:0b5a8a5e-3c35-4bd2-9d2a-5b41f7c54a10";

// Arguments bind in order, the first to ?1. A failing prepare or run ends in must, so a broken
// setup does not pass for a conversion result.
void insert(Connection& c, std::string_view sql, auto&&... args) {
  auto stmt = must(c.prepare(sql));
  must(stmt.bind_all(args...).run());
}

// Returns the first column of the first matching row as an owned Bytes, because the statement is
// gone once this returns. A missing row is a failure; further matching rows go unnoticed, so the
// SQL has to pick out the row that matters.
Bytes select_blob(Connection& c, std::string_view sql, auto&&... args) {
  auto stmt = must(c.prepare(sql));
  stmt.bind_all(args...);
  must(stmt.require_row());
  return must(stmt.blob(0));
}

class DeferredTest : public test::StoreTest {
 protected:
  // Writing the marker changes nothing in the store that is already open. Its conversion starts at
  // the next open, so this comes last in a setup.
  void mark(Store& s, std::string_view marker) {
    insert(s.connection(), "INSERT INTO meta (k, v) VALUES (?1, x'01')", marker);
  }
};

// The prefix is two bytes, high byte first: "chi" gives 0, 3. A first part of 70'000 bytes is cut
// to 65'535, written as ff ff, so the prefix still matches the bytes that follow it. The second
// part carries no length, since it runs to the end.
TEST(JoinLen16, CapsTheFirstPartAt65535Bytes) {
  auto joined = join_len16_prefixed(to_bytes("chi"), to_bytes("x"));
  EXPECT_EQ(joined, (Bytes{0, 3, 'c', 'h', 'i', 'x'}));
  Bytes big(70'000, 'w');
  auto long_joined = join_len16_prefixed(big, to_bytes("r"));
  ASSERT_EQ(long_joined.size(), 2u + 65'535u + 1u);
  EXPECT_EQ(long_joined[0], 0xff);
  EXPECT_EQ(long_joined[1], 0xff);
  EXPECT_EQ(long_joined.back(), 'r');
}

TEST_F(DeferredTest, ReindexMovesWhoBehindTheBlindIndexAndDropsErasedConversations) {
  // Longer than a two-byte length can express, to take the row through the cut in the join.
  std::string long_who(70'000, 'w');
  std::optional<IndiceCieco> peer_idx;
  {
    auto store = open();
    auto key = must(scope_key_get_or_create(store, KeyScope::peer(kAddress)));
    peer_idx = peer_idx_of(store, kAddress);
    auto& c = store.connection();
    // The older layout keeps who as readable text and seals the emoji alone; the conversion has to
    // move the name inside the sealed value.
    insert(c, "INSERT INTO reactions VALUES (?1, 'm1', 'anna', ?2, 11)", peer_idx,
           seal_blob(key.expose(), to_bytes("👍")));
    insert(c, "INSERT INTO reactions VALUES (?1, 'm2', ?2, ?3, 12)", peer_idx, long_who,
           seal_blob(key.expose(), to_bytes("❤")));
    // No key slot exists for this peer index, which is how an erased conversation looks. The row
    // is dropped, so three inserted reactions become the two counted below.
    insert(c, "INSERT INTO reactions VALUES ('nessuna-chiave', 'm3', 'bruno', x'00', 13)");
    // Votes are sealed under the root key, not under a conversation key, and still are after this
    // conversion.
    insert(c, "INSERT INTO group_votes VALUES ('g', 'm4', 'carla', ?1, 14)",
           seal_blob(store.root_key(), Bytes{0, 2}));
    mark(store, "chi_da_indicizzare");
  }
  auto store = open();
  auto& c = store.connection();
  EXPECT_EQ(query_i64(c, "SELECT COUNT(*) FROM meta WHERE k = 'chi_da_indicizzare'"), 0);
  EXPECT_EQ(query_i64(c, "SELECT COUNT(*) FROM reactions"), 2);
  auto key = *must(key_slot_lookup(store, peer_idx));

  // The who column now holds the hex of a blind index over the name, keyed by the root key and
  // labelled "chi". Finding the row by it proves that the name was replaced.
  auto anna = blind_index(store.root_key(), "chi", as_bytes("anna")).hex();
  auto payload = bytes_of(must(open_sealed_blob(
      key.expose(), select_blob(c, "SELECT sealed FROM reactions WHERE who = ?1 AND at_ms = 11", anna))));
  EXPECT_EQ(payload, join_len16_prefixed(as_bytes("anna"), to_bytes("👍")));

  // The index is computed over all 70'000 bytes while the payload keeps 65'535 of them. Two long
  // names that differ only past the cut therefore still get different index inputs.
  auto long_payload = bytes_of(must(open_sealed_blob(
      key.expose(), select_blob(c, "SELECT sealed FROM reactions WHERE who = ?1",
                                blind_index(store.root_key(), "chi", as_bytes(long_who)).hex()))));
  EXPECT_EQ(long_payload.size(), 2u + 65'535u + std::string_view("❤").size());

  auto vote = bytes_of(must(open_sealed_blob(
      store.root_key(), select_blob(c, "SELECT sealed FROM group_votes WHERE who = ?1",
                                    blind_index(store.root_key(), "chi", as_bytes("carla")).hex()))));
  // 0, 5 is the length of "carla"; the final 0, 2 is the vote as it was sealed before, carried
  // over untouched.
  EXPECT_EQ(vote, (Bytes{0, 5, 'c', 'a', 'r', 'l', 'a', 0, 2}));
}

// The root key was checked at open, and a conversation whose key is still there was not
// erased: a row that its key does not open is damage, and the conversion stops instead of
// deleting it, leaving the store as it was.
TEST_F(DeferredTest, ReindexStopsAtADamagedRow) {
  struct Case {
    std::string name;
    std::string_view table;
    bool conversation;
  };
  const Case cases[] = {
      {"group reaction", "group_reactions", false},
      {"one-to-one reaction with its key", "reactions", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases use the same path, so the folder is emptied first. Otherwise the second would
    // open the damaged store of the first and fail during its own setup.
    std::filesystem::remove_all(folder_.path);
    std::filesystem::create_directories(folder_.path);
    {
      auto store = open();
      ChiaveDelleRighe owner = std::string_view("g");
      if (c.conversation) {
        // The key has to exist here. Without it the row would count as part of an erased
        // conversation and be deleted instead of stopping the conversion.
        must(scope_key_get_or_create(store, KeyScope::peer(kAddress)));
        owner = peer_idx_of(store, kAddress);
      }
      // Sealed properly, but under a key that is neither the store's root key nor the peer's, so
      // opening it fails on the key and not on a malformed blob.
      insert(store.connection(), fmt::format("INSERT INTO {} VALUES (?1, 'm', 'dora', ?2, 1)", c.table), owner,
             seal_blob(test::root_key(7).expose(), to_bytes("x")));
      mark(store, "chi_da_indicizzare");
    }
    // Calls store_open directly because the failure itself is the expected result and its kind is
    // checked.
    auto r = store_open(db_path().string(), test::root_key(1));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, StoreError::Kind::CannotOpen);
    // A bare connection looks at the tables without starting the conversion again, which another
    // store_open would do.
    auto conn = must(Connection::open(db_path().string(), 0x06));
    EXPECT_EQ(query_i64(conn, fmt::format("SELECT COUNT(*) FROM {} WHERE who = 'dora'", c.table)), 1);
    // The marker is still there, so the stop is not mistaken for a finished conversion.
    EXPECT_EQ(query_i64(conn, "SELECT COUNT(*) FROM meta WHERE k = 'chi_da_indicizzare'"), 1);
  }
}

// The five plaintexts all differ, so a value that ends up in the wrong table or column shows in
// the comparison.
struct GroupRows {
  Bytes group = to_bytes("gruppo");
  Bytes body = to_bytes("messaggio");
  Bytes transcript = to_bytes("trascrizione");
  Bytes draft = to_bytes("bozza");
  Bytes reaction = to_bytes("reazione");
};

// Seals everything under the root key, as before groups had keys of their own. Group g2 appears
// only in group_drafts, so its key can be created only if the conversion also collects group ids
// from that table.
void seed_group_rows(Store& store, const GroupRows& rows) {
  auto& c = store.connection();
  const auto& root = store.root_key();
  insert(c, "INSERT INTO groups VALUES ('g1', ?1, 5)", seal_blob(root, rows.group));
  insert(c, "INSERT INTO group_messages (id, group_id, outgoing, sealed, at_ms, state, expires_at, trascrizione) "
            "VALUES (1, 'g1', 1, ?1, 100, 'in_coda', 900, NULL)",
         seal_blob(root, rows.body));
  // The body is two bytes that no key opens, while the transcript in the same row is good. The two
  // columns must be handled independently: one stays, the other moves.
  insert(c, "INSERT INTO group_messages (id, group_id, outgoing, sealed, at_ms, state, trascrizione) "
            "VALUES (2, 'g1', 0, x'0000', 101, 'inviato', ?1)",
         seal_blob(root, rows.transcript));
  insert(c, "INSERT INTO group_reactions VALUES ('g1', 'u', 'w', ?1, 7)", seal_blob(root, rows.reaction));
  insert(c, "INSERT INTO group_drafts VALUES ('g2', ?1, 8)", seal_blob(root, rows.draft));
}

TEST_F(DeferredTest, ResealMovesEveryGroupRowUnderItsOwnKey) {
  GroupRows rows;
  {
    auto store = open();
    seed_group_rows(store, rows);
    mark(store, "gruppi_da_risigillare");
  }
  auto store = open();
  auto& c = store.connection();
  EXPECT_EQ(query_i64(c, "SELECT COUNT(*) FROM meta WHERE k = 'gruppi_da_risigillare'"), 0);
  // One slot without a parent for each group, g1 and g2. The several g1 rows share a single key.
  EXPECT_EQ(query_i64(c, "SELECT COUNT(*) FROM key_slots WHERE parent_idx IS NULL"), 2);
  auto g1 = *must(scope_key_get(store, scope_gruppo("g1")));
  auto g2 = *must(scope_key_get(store, scope_gruppo("g2")));
  // A blob still sealed under the root key would not open with the group's key, so a successful
  // open is the proof that it moved.
  auto opens = [&](const SecretKey32& k, std::string_view sql) {
    return bytes_of(must(open_sealed_blob(k.expose(), select_blob(c, sql))));
  };
  EXPECT_EQ(opens(g1, "SELECT sealed FROM groups WHERE group_id = 'g1'"), rows.group);
  EXPECT_EQ(opens(g1, "SELECT sealed FROM group_messages WHERE id = 1"), rows.body);
  EXPECT_EQ(opens(g1, "SELECT trascrizione FROM group_messages WHERE id = 2"), rows.transcript);
  EXPECT_EQ(opens(g1, "SELECT sealed FROM group_reactions"), rows.reaction);
  EXPECT_EQ(opens(g2, "SELECT sealed FROM group_drafts"), rows.draft);
  // What did not open stays as it was; no other column changes.
  EXPECT_EQ(select_blob(c, "SELECT sealed FROM group_messages WHERE id = 2"), (Bytes{0, 0}));
  // Message 1 has no transcript, and NULL has to stay NULL instead of becoming a sealed empty
  // value.
  EXPECT_EQ(query_i64(c, "SELECT COUNT(*) FROM group_messages WHERE id = 1 AND trascrizione IS NULL AND "
                         "at_ms = 100 AND state = 'in_coda' AND expires_at = 900 AND outgoing = 1"),
            1);
}

TEST_F(DeferredTest, AFailedResealLeavesEverythingAndRunsAgainNextTime) {
  GroupRows rows;
  Bytes before;
  {
    auto store = open();
    seed_group_rows(store, rows);
    mark(store, "gruppi_da_risigillare");
    // RAISE(FAIL) aborts the statement but does not roll back the transaction. Undoing the rows
    // already resealed is therefore left to the conversion.
    must(store.connection().exec(
        "CREATE TRIGGER rompi BEFORE UPDATE ON group_drafts BEGIN SELECT RAISE(FAIL, 'guasto'); END;"));
    before = select_blob(store.connection(), "SELECT sealed FROM group_messages WHERE id = 1");
  }
  auto r = store_open(db_path().string(), test::root_key(1));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, StoreError::Kind::Database);
  {
    auto c = must(Connection::open(db_path().string(), 0x06));
    // Compares the sealed bytes, not the plaintext: the row must be the very one written before
    // the failed attempt.
    EXPECT_EQ(select_blob(c, "SELECT sealed FROM group_messages WHERE id = 1"), before);
    EXPECT_EQ(query_i64(c, "SELECT COUNT(*) FROM meta WHERE k = 'gruppi_da_risigillare'"), 1);
    // The group keys made during the failed attempt are undone together with the rows.
    EXPECT_EQ(query_i64(c, "SELECT COUNT(*) FROM key_slots"), 0);
    // With the cause removed, the marker that stayed behind is enough for the next open to
    // complete the work.
    must(c.exec("DROP TRIGGER rompi"));
  }
  auto store = open();
  EXPECT_EQ(query_i64(store.connection(), "SELECT COUNT(*) FROM meta WHERE k = 'gruppi_da_risigillare'"), 0);
}

// The comparison covers the whole text, so field order, the null and the unknown "extra" field
// must survive a rewrite. Doubled braces are fmt escapes. The username goes in without JSON
// escaping and must not contain quotes or backslashes.
std::string contact_json(std::string_view username) {
  return fmt::format(R"({{"address":{{"realm":{{"kind":"public"}},"aci":"0b5a8a5e-3c35-4bd2-9d2a-5b41f7c54a10"}},)"
                     R"("username":"{}","verified":true,"pinned":false,"muted_until_ms":1500,"extra":[1,{{"a":null}}]}})",
                     username);
}

// A store from before the uid's index: its rows get one at open, and copies of the messages
// already there are caught; a row that does not open stays without one and stops nothing.
TEST_F(DeferredTest, UidIndexIsFilledInForOlderRows) {
  auto peer = *protocol::parse_address(kAddress);
  {
    auto store = open();
    for (const auto* uid : {"u1", "u2", "u3"}) {
      NewMessage m;
      m.peer = peer;
      m.state = "ricevuto";
      m.body = "ciao";
      m.uid = uid;
      must(store_message(store, m, {}, 5));
    }
    auto& c = store.connection();
    // Clearing the column recreates rows written before the index existed.
    must(c.exec("UPDATE messages SET uid_idx = NULL"));
    // The second message, u2, gets a body that cannot be opened, so its uid cannot be recovered.
    // It is the one row left with a NULL index.
    must(c.exec("UPDATE messages SET sealed_body = zeroblob(60) WHERE id = 2"));
    mark(store, "uid_da_indicizzare");
    // The lookup relies on the index alone: u1 is stored, yet it is not found until the column is
    // filled in.
    EXPECT_FALSE(must(has_recent_incoming_uid(store, peer, "u1")));
  }
  auto store = open();
  auto& c = store.connection();
  EXPECT_EQ(query_i64(c, "SELECT COUNT(*) FROM meta WHERE k = 'uid_da_indicizzare'"), 0);
  EXPECT_EQ(query_i64(c, "SELECT COUNT(*) FROM messages WHERE uid_idx IS NULL"), 1);
  EXPECT_TRUE(must(has_recent_incoming_uid(store, peer, "u1")));
  EXPECT_FALSE(must(has_recent_incoming_uid(store, peer, "u2")));
  EXPECT_TRUE(must(has_recent_incoming_uid(store, peer, "u3")));
}

TEST_F(DeferredTest, PlaceholdersAreWidenedAndRealUsernamesKept) {
  const protocol::IdentityAddress address{protocol::RealmId::public_realm(),
                                          *Uuid::parse("0b5a8a5e-3c35-4bd2-9d2a-5b41f7c54a10")};
  auto placeholder = protocol::placeholder_username_for_address(address);
  // Confirms that the name is a valid username, otherwise the case that expects it to be kept
  // would prove little.
  ASSERT_TRUE(protocol::normalize_username("mario.rossi"));
  struct Case {
    std::string stored;
    std::string expected;
  };
  // An empty name and a short placeholder become the full placeholder for the address. A real
  // username and a placeholder that is already full stay, and for those two the sealed bytes must
  // also be identical.
  const Case cases[] = {
      {"", placeholder},
      {"sconosciuto_abc", placeholder},
      {"mario.rossi", "mario.rossi"},
      {placeholder, placeholder},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(folder_.path);
    std::filesystem::create_directories(folder_.path);
    Bytes before;
    {
      auto store = open();
      auto text = protocol::address_to_text(address);
      auto key = must(scope_key_get_or_create(store, KeyScope::peer(text)));
      before = seal_blob(key.expose(), as_bytes(contact_json(c.stored)));
      // 42 is the time the contact was added; a rewrite may replace the sealed value but not this
      // column.
      insert(store.connection(), "INSERT INTO contacts VALUES (?1, ?2, 42)", peer_idx_of(store, text), before);
      mark(store, "segnaposto_da_allargare");
    }
    auto store = open();
    auto& conn = store.connection();
    EXPECT_EQ(query_i64(conn, "SELECT COUNT(*) FROM meta WHERE k = 'segnaposto_da_allargare'"), 0);
    EXPECT_EQ(query_i64(conn, "SELECT added_at_ms FROM contacts"), 42);
    auto sealed = select_blob(conn, "SELECT sealed FROM contacts");
    auto key = *must(scope_key_get(store, KeyScope::peer(protocol::address_to_text(address))));
    EXPECT_EQ(std::string(as_text(bytes_of(must(open_sealed_blob(key.expose(), sealed))))),
              contact_json(c.expected))
        << c.stored;
    // An unchanged contact is not rewritten at all.
    EXPECT_EQ(sealed == before, c.expected == c.stored) << c.stored;
  }
}

const protocol::IdentityAddress kOwn{protocol::RealmId::public_realm(),
                                     *Uuid::parse("0b5a8a5e-3c35-4bd2-9d2a-5b41f7c54a10")};

TEST_F(DeferredTest, AccountKeyIsCommittedFromTheIdentity) {
  {
    auto store = open();
    // Only the first of the two keys matters here: the expected account key is the Ed25519 public
    // key derived from it as a seed.
    must(identity_save(store, kOwn, "anna.1", test::root_key(3), test::root_key(4)));
    mark(store, "chiave_account_da_impegnare");
  }
  {
    auto store = open();
    EXPECT_EQ(query_i64(store.connection(), "SELECT COUNT(*) FROM meta WHERE k = 'chiave_account_da_impegnare'"), 0);
    auto key = bytes_of(*must(meta_get(store, "chiave_account")));
    auto expected = crypto::ed25519_public_from_seed(test::root_key(3));
    EXPECT_EQ(key, Bytes(expected.begin(), expected.end()));
    // An account key already there stays.
    must(meta_put(store, "chiave_account", to_bytes("esistente")));
    // Second round: the marker is set while an account key already exists. The conversion then has
    // nothing to write but still removes the marker.
    mark(store, "chiave_account_da_impegnare");
  }
  auto store = open();
  EXPECT_EQ(bytes_of(*must(meta_get(store, "chiave_account"))), to_bytes("esistente"));
  EXPECT_EQ(query_i64(store.connection(), "SELECT COUNT(*) FROM meta WHERE k = 'chiave_account_da_impegnare'"), 0);
}

// Unlike a damaged reaction row, an unreadable identity does not block the open. No account key is
// written, and the marker waits for an open at which the identity can be loaded.
TEST_F(DeferredTest, AnIdentityThatCannotBeLoadedKeepsTheMarker) {
  {
    auto store = open();
    must(meta_put(store, "identity", to_bytes("non json")));
    mark(store, "chiave_account_da_impegnare");
  }
  auto store = open();
  EXPECT_EQ(query_i64(store.connection(), "SELECT COUNT(*) FROM meta WHERE k = 'chiave_account_da_impegnare'"), 1);
  EXPECT_EQ(must(meta_get(store, "chiave_account")), std::nullopt);
}

}  // namespace
}  // namespace qv::store
