/*
 * Checks how scope keys are named, stored, cached and withdrawn. A scope's parent comes from its
 * text, its row in key_slots is found by a blind index made with the store's root key, and its key
 * is wrapped under its parent's, so a peer's key is reached through its realm's slot. Opened keys
 * stay in the store's cache; some tests clear it, others spoil the row beneath it, to tell a key
 * read from its slot from one remembered. A missing slot gives no key, while a slot that does not
 * unwrap gives CannotOpen.
 */
#include <gtest/gtest.h>

#include "magazzino_di_prova.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/sealed_blob.hpp"

namespace qv::store {
namespace {

using test::must;
using test::query_i64;

// The text before "/aci:" is exactly kRealm, so this peer's parent is KeyScope::realm(kRealm); the
// tests that count rows or look up the realm's slot depend on the two agreeing.
constexpr std::string_view kAddress = "realm:PUBLIC/aci:0b5a8a5e-3c35-4bd2-9d2a-5b41f7c54a10";
constexpr std::string_view kRealm = "realm:PUBLIC";

class KeysTest : public test::StoreTest {};

TEST(KeyScopes, NamesAndParents) {
  struct Case {
    KeyScope scope;
    std::string name;
    std::optional<KeyScope> parent;
  };
  const Case cases[] = {
      {KeyScope::root(), "root", std::nullopt},
      {KeyScope::realm("r"), "realm/r", KeyScope::root()},
      {scope_gruppo("g1"), "gruppo/g1", KeyScope::root()},
      {KeyScope::peer(kAddress), "peer/" + std::string(kAddress), KeyScope::realm(kRealm)},
      // Without "/aci:" the whole text names the realm; with two, the first one cuts.
      {KeyScope::peer("solo-testo"), "peer/solo-testo", KeyScope::realm("solo-testo")},
      {KeyScope::peer("a/aci:b/aci:c"), "peer/a/aci:b/aci:c", KeyScope::realm("a")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scope_name(c.scope), c.name);
    EXPECT_EQ(scope_parent(c.scope), c.parent) << c.name;
  }
}

TEST_F(KeysTest, BlindIndexesAreStableHexAndDependOnTheRootKey) {
  auto a = open(1);
  auto idx = peer_idx_of(a, kAddress);
  // 32 bytes written as two hex digits each.
  EXPECT_EQ(idx.hex().size(), 64u);
  EXPECT_EQ(idx.hex().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(idx, peer_idx_of(a, kAddress));
  auto b = must(store_open_in_memory(test::root_key(2)));
  EXPECT_NE(idx, peer_idx_of(b, kAddress));
  // The label, its zero byte and the name all enter the index.
  EXPECT_NE(blind_index(a.root_key(), "chi", as_bytes("x")), blind_index(a.root_key(), "ch", as_bytes("ix")));
}

// More pairs than the recent ones held, asked again in another order: each is the derivation's
// own, whether remembered or worked out again, and a name never answers for another label.
TEST_F(KeysTest, RecentRootIndexesAreTheDerivationsOwn) {
  auto store = open(1);
  // The explicit length 2 keeps the zero byte of "u\0"; built from the literal alone, the view
  // would end before it and repeat the pair {"uid", "u"}.
  const std::pair<std::string_view, std::string_view> pairs[] = {
      {"uid", "u1"}, {"busta_vista", "u1"}, {"uid", "u2"}, {"uid", std::string_view("u\0", 2)},
      {"uid", "u"}, {"busta_vista", "f"}, {"chi", "u1"}};
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < std::size(pairs); ++i) {
      // The second round runs backwards: i = 0 picks 7 - 1 - 0 = 6, the pair asked just before,
      // and i = 6 ends on the pair asked longest ago.
      const auto& [label, name] = pairs[round == 0 ? i : std::size(pairs) - 1 - i];
      EXPECT_EQ(root_blind_index(store, label, as_bytes(name)), blind_index(store.root_key(), label, as_bytes(name)))
          << label << " " << name;
    }
  }
  const auto index = root_blind_index(store, "uid", as_bytes("u1"));
  const ByteView uid = index;
  // A uid index is the first 16 bytes of the 32-byte index under the label "uid", so changing that
  // label or the cut changes where uids are found.
  EXPECT_EQ(uid_idx_of(store, "u1"), Bytes(uid.begin(), uid.begin() + 16));
}

TEST_F(KeysTest, FirstPeerOfARealmCreatesTheRealmKeyFirst) {
  auto store = open();
  auto key = must(scope_key_get_or_create(store, KeyScope::peer(kAddress)));
  auto& c = store.connection();
  // One row for the peer and one for the realm whose key wraps it; the root key has no slot.
  EXPECT_EQ(query_i64(c, "SELECT COUNT(*) FROM key_slots"), 2);
  auto realm_idx = scope_idx(store, KeyScope::realm(kRealm));
  auto stmt = must(c.prepare("SELECT parent_idx FROM key_slots WHERE scope_idx = ?1"));
  stmt.bind(1, peer_idx_of(store, kAddress));
  must(stmt.require_row());
  EXPECT_EQ(indice_cieco_at(stmt, 0), realm_idx);
  auto realm = must(c.prepare("SELECT parent_idx FROM key_slots WHERE scope_idx = ?1"));
  realm.bind(1, realm_idx);
  must(realm.require_row());
  // A NULL parent means wrapped directly under the root key.
  EXPECT_EQ(must(realm.opt_text(0)), std::nullopt);
  EXPECT_EQ(must(scope_key_get_or_create(store, KeyScope::peer(kAddress))), key);
}

TEST_F(KeysTest, KeysSurviveReopeningAndAreUnwrappedThroughTheTree) {
  // Declared outside the block so that the key outlives the first store; the second one starts
  // with nothing cached and has to unwrap both slots.
  Key32 first;
  {
    auto store = open();
    first = must(scope_key_get_or_create(store, KeyScope::peer(kAddress))).expose();
  }
  auto store = open();
  EXPECT_EQ(must(scope_key_get(store, KeyScope::peer(kAddress)))->expose(), first);
}

// A file altered or damaged may hold slots whose parents go round: the peer's slot its own
// parent, or its realm's slot under the peer's. Such a chain opens no key, and its walk ends.
TEST_F(KeysTest, SlotsWhoseParentsGoRoundOpenNoKey) {
  const auto peer = KeyScope::peer(kAddress);
  const struct {
    const char* nome;
    bool realm_under_peer;
  } casi[] = {{"the peer's slot its own parent", false}, {"the realm's slot under the peer's", true}};
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    auto store = must(store_open_in_memory(test::root_key(1)));
    must(scope_key_get_or_create(store, peer));
    const auto peer_idx = peer_idx_of(store, kAddress);
    const auto realm_idx = scope_idx(store, KeyScope::realm(kRealm));
    auto stmt = must(store.connection().prepare("UPDATE key_slots SET parent_idx = ?2 WHERE scope_idx = ?1"));
    // The first value picks the row and the second its new parent. With the flag set, the realm's
    // row gets the peer as parent, giving peer, realm, peer; without it, the peer's row points at
    // itself.
    stmt.bind_all(caso.realm_under_peer ? realm_idx : peer_idx, peer_idx);
    must(stmt.run());
    // The creation above may have left the key in the cache, and an update through the store's own
    // connection does not empty it, so without this the walk would not be tried.
    key_cache_clear(store);
    EXPECT_EQ(must(scope_key_get(store, peer)), std::nullopt);
  }
}

TEST_F(KeysTest, DestroyingARealmHidesItsPeersThoughTheirRowsStay) {
  auto store = open();
  must(scope_key_get_or_create(store, KeyScope::peer(kAddress)));
  EXPECT_TRUE(must(scope_key_destroy(store, KeyScope::realm(kRealm))));
  // The peer's row is still there, but the walk finds no slot for its parent: that counts as no
  // key, not as an error.
  EXPECT_EQ(must(scope_key_get(store, KeyScope::peer(kAddress))), std::nullopt);
  EXPECT_EQ(query_i64(store.connection(), "SELECT COUNT(*) FROM key_slots"), 1);
  // A new realm key cannot unwrap the old child.
  must(scope_key_get_or_create(store, KeyScope::realm(kRealm)));
  // Now the parent's slot exists again, but with a fresh key, so the walk gets as far as
  // unwrapping and fails there.
  EXPECT_EQ(scope_key_get(store, KeyScope::peer(kAddress)).error().kind, StoreError::Kind::CannotOpen);
}

TEST_F(KeysTest, RotationReturnsBothKeysAndOldValuesOpenOnlyWithTheOld) {
  auto store = open();
  auto scope = scope_gruppo("g");
  // Rotating a scope that has no key does nothing: it returns no pair and creates no slot.
  EXPECT_EQ(must(scope_key_rotate(store, scope)), std::nullopt);
  EXPECT_EQ(query_i64(store.connection(), "SELECT COUNT(*) FROM key_slots"), 0);
  auto key = must(scope_key_get_or_create(store, scope));
  auto blob = seal_blob(key.expose(), to_bytes("vecchio"));
  auto pair = must(scope_key_rotate(store, scope));
  ASSERT_TRUE(pair);
  // The pair is old key first, new key second. A caller needs the old one to open what was sealed
  // before the rotation, since the store answers with the new one from then on.
  EXPECT_EQ(pair->first, key);
  EXPECT_TRUE(open_sealed_blob(pair->first.expose(), blob));
  auto now = must(scope_key_get(store, scope));
  EXPECT_EQ(*now, pair->second);
  EXPECT_FALSE(open_sealed_blob(now->expose(), blob));
  // Forces the next read to unwrap the slot, which shows that the new key was stored and not
  // merely cached.
  key_cache_clear(store);
  EXPECT_EQ(*must(scope_key_get(store, scope)), pair->second);
}

TEST_F(KeysTest, TheRootCannotBeRotatedOrDestroyed) {
  auto store = open();
  EXPECT_EQ(scope_key_rotate(store, KeyScope::root()).error().kind, StoreError::Kind::CannotOpen);
  EXPECT_EQ(scope_key_destroy(store, KeyScope::root()).error().kind, StoreError::Kind::CannotOpen);
}

TEST_F(KeysTest, ACommitByAnotherConnectionEmptiesTheCache) {
  auto store = open();
  auto scope = scope_gruppo("g");
  auto key = must(scope_key_get_or_create(store, scope));
  must(scope_key_get(store, scope));
  // The gruppo hangs directly from the root, so its own key is the single entry.
  ASSERT_EQ(store.key_cache().keys.size(), 1u);
  {
    // A second connection to the same database; its rotation changes the slot without touching the
    // first store's cache.
    auto other = open();
    must(scope_key_rotate(other, scope));
  }
  auto after = must(scope_key_get(store, scope));
  EXPECT_NE(*after, key);
  // A lookup with no outside commit is served from the cache.
  must(store.connection().exec("UPDATE key_slots SET wrapped = x'00'"));
  // The slot now holds one byte that cannot be unwrapped, so getting the key back proves the row
  // was not read.
  EXPECT_EQ(*must(scope_key_get(store, scope)), *after);
}

TEST_F(KeysTest, AWrappedKeyOfTheWrongLengthIsCannotOpen) {
  auto store = open();
  auto stmt = must(store.connection().prepare("INSERT INTO key_slots (scope_idx, parent_idx, wrapped) VALUES (?1, NULL, ?2)"));
  // The blob is sealed under the root key and the parent is NULL, so it opens properly; what is
  // refused is its content, 31 bytes where a key has 32.
  must(stmt.bind_all(gruppo_idx_of(store, "g"), seal_blob(store.root_key(), Bytes(31, 7))).run());
  EXPECT_EQ(scope_key_get(store, scope_gruppo("g")).error().kind, StoreError::Kind::CannotOpen);
}

TEST_F(KeysTest, DeleteAndWipe) {
  auto store = open();
  must(scope_key_get_or_create(store, KeyScope::peer(kAddress)));
  EXPECT_TRUE(must(key_slot_delete(store, peer_idx_of(store, kAddress))));
  // The result tells whether a row was removed, so a repeated delete answers false without
  // failing.
  EXPECT_FALSE(must(key_slot_delete(store, peer_idx_of(store, kAddress))));
  EXPECT_EQ(must(scope_key_get(store, KeyScope::peer(kAddress))), std::nullopt);
  must(scope_key_get_or_create(store, scope_gruppo("g")));
  must(key_slots_wipe(store));
  // The rows and the cache have to go together, or a wiped key would still be served from memory.
  EXPECT_TRUE(store.key_cache().keys.empty());
  EXPECT_EQ(query_i64(store.connection(), "SELECT COUNT(*) FROM key_slots"), 0);
}

}  // namespace
}  // namespace qv::store
