/*
 * Exercises the account's own access key and epoch, then the access keys kept for a peer. Most
 * steps go through the store's functions, but damaged or unusual states are written straight into
 * meta or the tables, and the functions must then cope with them. Test keys are 32 equal bytes, so
 * a small number is enough to tell them apart.
 */
#include "qv/store/account/access_keys.hpp"

#include "qv/store/base/keys.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/crypto/cursor.hpp"
#include "righe_di_prova.hpp"

namespace qv::store::test {
namespace {

class AccessKeysTest : public StoreTest {
 protected:
  protocol::IdentityAddress anna = address(kAnna);
  static Key32 key(std::uint8_t fill) {
    Key32 k;
    k.fill(fill);
    return k;
  }
};

TEST_F(AccessKeysTest, OwnKeyIsMadeOnceAndAWrongLengthIsReplaced) {
  auto store = open();
  auto first = must(access_key_get_or_create(store));
  EXPECT_EQ(must(access_key_get_or_create(store)), first);
  // One byte short of a key: the stored value must be replaced by a new key of 32 bytes, not
  // returned or reported as an error.
  must(meta_put(store, "access_key", Bytes(31, 7)));
  auto replaced = must(access_key_get_or_create(store));
  EXPECT_NE(replaced, first);
  EXPECT_EQ(must(meta_get(store, "access_key"))->size(), 32u);
}

TEST_F(AccessKeysTest, EpochCountsUpAndIsOnlyEverRaised) {
  auto store = open();
  // Raising to 0 with nothing stored must not create the record.
  must(access_epoch_raise_to(store, 0));
  EXPECT_FALSE(must(meta_get(store, "access_epoch")).has_value());
  EXPECT_EQ(must(access_epoch_next(store)), 1u);
  EXPECT_EQ(must(access_epoch_next(store)), 2u);
  struct Case {
    std::uint64_t stored, raise, after;
  };
  // The next epoch is one above the larger of the two numbers: stored 7 raised to 5 stays 7 and
  // gives 8, stored 3 raised to 5 gives 6.
  for (auto c : {Case{3, 5, 5}, Case{7, 5, 7}, Case{5, 5, 5}}) {
    must(meta_put(store, "access_epoch", ByteWriter().u64_be(c.stored).finish()));
    must(access_epoch_raise_to(store, c.raise));
    EXPECT_EQ(must(access_epoch_next(store)), c.after + 1) << c.stored << " " << c.raise;
  }
  // Two bytes are not the eight-byte form used above, so the count starts again at 1.
  must(meta_put(store, "access_epoch", Bytes{1, 2}));
  EXPECT_EQ(must(access_epoch_next(store)), 1u);
}

TEST_F(AccessKeysTest, NoConversationKeyReadsAsNoneAndAPutCreatesIt) {
  auto store = open();
  EXPECT_FALSE(must(peer_access_key_get(store, anna)).has_value());
  EXPECT_FALSE(must(peer_access_key_info(store, anna)).has_value());
  must(peer_access_key_put(store, anna, key(1), 10, false, false));
  EXPECT_EQ(must(peer_access_key_get(store, anna)), key(1));
  // Once the conversation's key is destroyed, all three reads must give none and not fail.
  must(scope_key_destroy(store, KeyScope::peer(kAnna)));
  EXPECT_FALSE(must(peer_access_key_get(store, anna)).has_value());
  EXPECT_FALSE(must(peer_access_key_info(store, anna)).has_value());
  EXPECT_FALSE(must(peer_access_key_with_info(store, anna)).has_value());
}

struct Put {
  std::uint8_t key;
  std::int64_t at_ms;
  bool dedicata;
  bool from_message;
};

// The puts run in order for the same peer; key_after is the fill byte of the key that must be
// left, and info_after its time and message mark.
struct DedicataCase {
  const char* name;
  std::vector<Put> puts;
  std::uint8_t key_after;
  PeerAccessKeyInfo info_after;
};

// A dedicated key is replaced only by another dedicated key; the message mark follows the last
// put that wrote.
const DedicataCase kDedicata[] = {
    {"plain after dedicated changes nothing", {{1, 10, true, false}, {2, 20, false, true}}, 1, {10, false}},
    {"dedicated after plain replaces and clears the mark", {{1, 10, false, true}, {2, 20, true, false}}, 2, {20, false}},
    {"plain from a message", {{1, 10, false, true}}, 1, {10, true}},
    {"dedicated with the message flag is not only from a message", {{1, 10, true, true}}, 1, {10, false}},
    {"plain replaces plain and its mark", {{1, 10, false, true}, {2, 20, false, false}}, 2, {20, false}},
    {"negative time reads as zero", {{1, -5, false, false}}, 1, {0, false}},
};

TEST_F(AccessKeysTest, DedicatedKeysWinOverEveryOtherPut) {
  auto store = open();
  for (const auto& c : kDedicata) {
    SCOPED_TRACE(c.name);
    // The cases share one store. Without this, the dedicated key left by the first case would
    // block the plain put that opens the second.
    must(store.connection().exec("DELETE FROM peer_access_keys; DELETE FROM peer_access_dal_messaggio;"));
    for (const auto& p : c.puts) must(peer_access_key_put(store, anna, key(p.key), p.at_ms, p.dedicata, p.from_message));
    EXPECT_EQ(must(peer_access_key_get(store, anna)), key(c.key_after));
    EXPECT_EQ(must(peer_access_key_info(store, anna)), c.info_after);
    // The combined read must agree with the two separate ones.
    EXPECT_EQ(must(peer_access_key_with_info(store, anna)), (PeerAccessKey{key(c.key_after), c.info_after}));
  }
}

TEST_F(AccessKeysTest, DeletesTakeOnlyTheKeysTheyName) {
  auto store = open();
  // With nothing stored yet, the delete must still succeed.
  must(peer_access_key_delete_non_dedicated(store, anna));
  must(peer_access_key_put(store, anna, key(1), 10, true, false));
  // The mark is set by hand beside a dedicated key, to show that a delete sparing the key spares
  // its mark too.
  must(store.connection().exec("INSERT INTO peer_access_dal_messaggio SELECT peer_idx FROM peer_access_keys"));
  must(peer_access_key_delete_non_dedicated(store, anna));
  EXPECT_EQ(must(peer_access_key_get(store, anna)), key(1));
  EXPECT_EQ(query_i64(store.connection(), "SELECT COUNT(*) FROM peer_access_dal_messaggio"), 1);
  // Key 2 is not the stored one, so this delete must do nothing; the same call with key 1 takes
  // both the key and its mark.
  must(peer_access_key_delete_if(store, anna, key(2)));
  EXPECT_EQ(must(peer_access_key_get(store, anna)), key(1));
  must(peer_access_key_delete_if(store, anna, key(1)));
  EXPECT_FALSE(must(peer_access_key_get(store, anna)).has_value());
  EXPECT_EQ(query_i64(store.connection(), "SELECT COUNT(*) FROM peer_access_dal_messaggio"), 0);

  // A plain key from a message is the case delete_non_dedicated is meant to take, along with its
  // mark.
  must(peer_access_key_put(store, anna, key(3), 10, false, true));
  must(peer_access_key_delete_non_dedicated(store, anna));
  EXPECT_FALSE(must(peer_access_key_get(store, anna)).has_value());
  EXPECT_EQ(query_i64(store.connection(), "SELECT COUNT(*) FROM peer_access_dal_messaggio"), 0);
}

TEST_F(AccessKeysTest, StoredKeyOfTheWrongLengthReadsAsNone) {
  auto store = open();
  must(peer_access_key_put(store, anna, key(1), 10, false, false));
  auto conversation = must(scope_key_get(store, KeyScope::peer(kAnna)));
  auto stmt = must(store.connection().prepare("UPDATE peer_access_keys SET sealed = ?1"));
  // Sealed under the real conversation key, so the blob opens and only its 16-byte content can be
  // why the key reads as none.
  stmt.bind(1, seal_blob(conversation->expose(), Bytes(16, 1)));
  must(stmt.run());
  EXPECT_FALSE(must(peer_access_key_get(store, anna)).has_value());
}

}  // namespace
}  // namespace qv::store::test
