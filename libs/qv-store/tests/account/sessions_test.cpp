/*
 * Checks how ratchet sessions are stored per peer and device, and how the sweep drops old skipped
 * message keys from them. Snapshots are turned into JSON bytes, put into the store and decoded
 * again for comparison. The sweep hands each session it can open to a callback, which returns the
 * replacement bytes, nothing, or an error. Sessions may also be kept as a head and separately
 * stored keys, and the reads must not show the difference. StoreTest opens a store on a file, so
 * several tests reopen it or use two connections at once.
 */
#include "qv/store/account/sessions.hpp"

#include "magazzino_di_prova.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/uno_a_uno/ratchet.hpp"
#include "qv/protocol/uno_a_uno/ratchet_snapshot.hpp"
#include "qv/store/base/keys.hpp"
#include "righe_di_prova.hpp"

namespace qv::store::test {
namespace {

constexpr std::uint64_t kDay = 86'400'000;
// Day 400 leaves room to subtract the ages used below, up to 70 days, without wrapping the
// unsigned time below zero.
constexpr std::uint64_t kNow = 400 * kDay;

// The two ids differ in their last digit, which the SQL below relies on when it picks a row with
// LIKE '%1' or '%2'.
const Uuid kDevice1 = *Uuid::parse("00000000-0000-4000-8000-000000000001");
const Uuid kDevice2 = *Uuid::parse("00000000-0000-4000-8000-000000000002");

// Builds one skipped key per birth time, numbered by position. The two lists run in parallel:
// skipped[i] was born at skipped_nate_ms[i], so they must keep the same length.
protocol::RatchetSnapshot ratchet_with_keys_born(std::vector<std::uint64_t> born) {
  protocol::RatchetSnapshot r;
  r.self_ratchet = SecretString(64, 'a');
  r.root = SecretString(64, 'b');
  for (std::uint32_t i = 0; i < born.size(); ++i)
    r.skipped.push_back({std::string(64, 'c'), i, SecretString(64, 'd')});
  // The move has to follow the loop, whose bound reads born.size().
  r.skipped_nate_ms = std::move(born);
  return r;
}

Bytes encoded(const protocol::RatchetSnapshot& r) {
  auto text = protocol::json::to_json(r);
  return Bytes(text.begin(), text.end());
}

protocol::RatchetSnapshot decoded(const SecretBytes& plain) {
  auto r = protocol::json::from_json<protocol::RatchetSnapshot>(
      as_text(plain));
  // Throwing makes GoogleTest fail the test with the parser's message, where a dereference of the
  // failed result would be undefined.
  if (!r) throw std::runtime_error(r.error().text());
  return *r;
}

// The caller's pruning: the stored ratchet, its old skipped keys dropped.
Result<std::optional<SecretBytes>> prune_ratchet(ByteView plain, std::uint64_t now_ms) {
  auto r = protocol::json::from_json<protocol::RatchetSnapshot>(
      as_text(plain));
  // Text that does not parse gives an empty optional and not an error, so one odd session does not
  // end the sweep.
  if (!r) return std::optional<SecretBytes>{};
  protocol::prune_skipped_keys(*r, now_ms);
  // The JSON is returned even when no key was dropped, so the sweep itself has to tell unchanged
  // bytes from a real change.
  const auto json = encoded(*r);
  return std::optional<SecretBytes>(SecretBytes(json.begin(), json.end()));
}

class SessionsTest : public StoreTest {
 protected:
  protocol::IdentityAddress anna = address(kAnna);
};

TEST_F(SessionsTest, PutReplacesThePairsSessionAndCreatesTheConversationKey) {
  auto store = open();
  EXPECT_FALSE(must(conversation_key_get(store, kAnna)).has_value());
  must(session_put(store, anna, kDevice1, encoded(ratchet_with_keys_born({})), 10));
  EXPECT_TRUE(must(conversation_key_get(store, kAnna)).has_value());
  auto second = ratchet_with_keys_born({kNow});
  // The same pair is written again: the row count stays 1 and the time moves from 10 to 20.
  must(session_put(store, anna, kDevice1, encoded(second), 20));
  EXPECT_EQ(query_i64(store.connection(), "SELECT COUNT(*) FROM sessions"), 1);
  EXPECT_EQ(query_i64(store.connection(), "SELECT updated_at_ms FROM sessions"), 20);
  EXPECT_EQ(decoded(*must(session_get(store, anna, kDevice1))), second);
  EXPECT_FALSE(must(session_get(store, anna, kDevice2)).has_value());
  // Deleting a session that does not exist succeeds.
  must(session_delete(store, anna, kDevice2));
  must(session_delete(store, anna, kDevice1));
  EXPECT_FALSE(must(session_get(store, anna, kDevice1)).has_value());
}

TEST_F(SessionsTest, SessionsSurviveReopeningOnTheFile) {
  {
    auto store = open();
    // Device 2 is stored first, yet the ids come back with device 1 first, so the order is not
    // that of insertion. The inner scope closes this store before the file is opened again.
    must(session_put(store, anna, kDevice2, encoded(ratchet_with_keys_born({5})), 1));
    must(session_put(store, anna, kDevice1, encoded(ratchet_with_keys_born({})), 1));
  }
  auto store = open();
  EXPECT_EQ(must(session_device_ids(store, anna)), (std::vector<Uuid>{kDevice1, kDevice2}));
  EXPECT_EQ(decoded(*must(session_get(store, anna, kDevice2))), ratchet_with_keys_born({5}));
}

TEST_F(SessionsTest, DeviceIdsLeaveOutTextsThatAreNotUuids) {
  auto store = open();
  must(session_put(store, anna, kDevice1, encoded(ratchet_with_keys_born({})), 1));
  // Copies the row under a device text that is no UUID; listing must skip it and still return the
  // valid id.
  must(store.connection().exec("INSERT INTO sessions SELECT peer_idx, 'telefono', sealed, 1 FROM sessions"));
  EXPECT_EQ(must(session_device_ids(store, anna)), std::vector<Uuid>{kDevice1});
}

TEST_F(SessionsTest, ErasedConversationReadsAsNoSessionAndTheSweepLeavesIt) {
  auto store = open();
  must(session_put(store, anna, kDevice1, encoded(ratchet_with_keys_born({1})), 1));
  // The row outlives the key of its conversation. It then reads as no session, lists no device,
  // and the sweep passes over it without deleting it.
  must(scope_key_destroy(store, KeyScope::peer(kAnna)));
  EXPECT_FALSE(must(session_get(store, anna, kDevice1)).has_value());
  EXPECT_TRUE(must(session_device_ids(store, anna)).empty());
  EXPECT_EQ(must(sessions_prune_skipped(store, kNow, prune_ratchet)), 0);
  EXPECT_EQ(query_i64(store.connection(), "SELECT COUNT(*) FROM sessions"), 1);
}

TEST_F(SessionsTest, BlobThatDoesNotOpenIsCannotOpen) {
  auto store = open();
  must(session_put(store, anna, kDevice1, encoded(ratchet_with_keys_born({})), 1));
  // Here the key still exists but the sealed bytes are 80 zeros. A direct read reports CannotOpen,
  // unlike the erased conversation above, while the sweep carries on and counts 0.
  must(store.connection().exec("UPDATE sessions SET sealed = zeroblob(80)"));
  auto got = session_get(store, anna, kDevice1);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, StoreError::Kind::CannotOpen);
  EXPECT_EQ(must(sessions_prune_skipped(store, kNow, prune_ratchet)), 0);
}

TEST_F(SessionsTest, SweepRewritesOnlySessionsWithOldSkippedKeys) {
  auto store = open();
  auto fresh = ratchet_with_keys_born({kNow - kDay, kNow - 2 * kDay});
  // The first key is 50 days old and is dropped; the second, one day old, stays. In the fresh
  // session both keys, one and two days old, survive.
  auto old = ratchet_with_keys_born({kNow - 50 * kDay, kNow - kDay});
  must(session_put(store, anna, kDevice1, encoded(fresh), 1));
  must(session_put(store, anna, kDevice2, encoded(old), 1));
  auto fresh_blob = query_text(store.connection(), "SELECT hex(sealed) FROM sessions WHERE device_id LIKE '%1'");

  EXPECT_EQ(must(sessions_prune_skipped(store, kNow, prune_ratchet)), 1);
  // Equal hex shows that the row was not even sealed again.
  EXPECT_EQ(query_text(store.connection(), "SELECT hex(sealed) FROM sessions WHERE device_id LIKE '%1'"), fresh_blob);
  auto pruned = decoded(*must(session_get(store, anna, kDevice2)));
  ASSERT_EQ(pruned.skipped.size(), 1u);
  // The surviving key keeps its number 1; pruning does not renumber. The sweep also leaves
  // updated_at_ms at 1.
  EXPECT_EQ(pruned.skipped[0].number, 1u);
  EXPECT_EQ(query_i64(store.connection(), "SELECT updated_at_ms FROM sessions WHERE device_id LIKE '%2'"), 1);
  EXPECT_EQ(must(sessions_prune_skipped(store, kNow, prune_ratchet)), 0);
}

// Another connection on the same file writes a newer session between the sweep's read and its
// update: the newer session stays and the row does not count.
TEST_F(SessionsTest, SweepLosesTheCompareAndSwapToANewerSession) {
  auto store = open();
  auto other = open();
  must(session_put(store, anna, kDevice1, encoded(ratchet_with_keys_born({kNow - 60 * kDay})), 1));
  // The newer session carries a 70-day-old key on purpose: if the sweep had pruned it, the
  // comparison at the end would find one key instead of two.
  auto newer = ratchet_with_keys_born({kNow - 70 * kDay, kNow});
  // The callback runs after the sweep has read the row and before it updates it, so a write from
  // here lands exactly in that gap.
  auto racing = [&](ByteView plain, std::uint64_t now_ms) {
    must(session_put(other, anna, kDevice1, encoded(newer), 2));
    return prune_ratchet(plain, now_ms);
  };
  EXPECT_EQ(must(sessions_prune_skipped(store, kNow, racing)), 0);
  EXPECT_EQ(decoded(*must(session_get(store, anna, kDevice1))), newer);
}

// A session kept in two parts reads whole; its head alone is written again only while its keys
// are stored apart, and a whole session, a delete or the sweep leave no keys behind.
TEST_F(SessionsTest, KeysKeptApartJoinTheHeadUntilAWholeSessionOrADeleteTakesThem) {
  auto store = open();
  const auto whole = encoded(ratchet_with_keys_born({kNow - 50 * kDay, kNow}));
  // The cut falls at half the byte length, wherever that is in the JSON, since the store joins the
  // parts as plain bytes.
  const auto split = whole.size() / 2;
  const ByteView head = ByteView(whole).first(split);
  const ByteView keys = ByteView(whole).subspan(split);
  auto kept_apart = [&] { return query_i64(store.connection(), "SELECT COUNT(*) FROM session_kem_keys"); };
  auto read = [&] { return test::bytes_of(*must(session_get(store, anna, kDevice1))); };

  // Without keys stored apart, a head is refused with false and nothing is written.
  EXPECT_FALSE(must(session_put_head(store, anna, kDevice1, head, 1)));
  EXPECT_FALSE(must(session_get(store, anna, kDevice1)).has_value());
  must(session_put_parts(store, anna, kDevice1, head, keys, 1));
  EXPECT_EQ(read(), whole);
  EXPECT_EQ(kept_apart(), 1);

  const Bytes other_head(head.size(), 'x');
  EXPECT_TRUE(must(session_put_head(store, anna, kDevice1, other_head, 2)));
  Bytes joined = other_head;
  joined.insert(joined.end(), keys.begin(), keys.end());
  EXPECT_EQ(read(), joined);
  EXPECT_EQ(query_i64(store.connection(), "SELECT updated_at_ms FROM sessions"), 2);

  // Storing a whole session removes the separate keys, so the following head write returns false
  // and cannot cut the session short.
  must(session_put(store, anna, kDevice1, whole, 3));
  EXPECT_EQ(kept_apart(), 0);
  EXPECT_FALSE(must(session_put_head(store, anna, kDevice1, head, 4)));
  EXPECT_EQ(read(), whole);

  must(session_put_parts(store, anna, kDevice1, head, keys, 5));
  // The head alone is not complete JSON, so the callback must have received the joined bytes. The
  // pruned result is stored whole.
  EXPECT_EQ(must(sessions_prune_skipped(store, kNow, prune_ratchet)), 1);
  EXPECT_EQ(kept_apart(), 0);
  EXPECT_EQ(decoded(*must(session_get(store, anna, kDevice1))).skipped.size(), 1u);

  must(session_put_parts(store, anna, kDevice1, head, keys, 6));
  must(session_delete(store, anna, kDevice1));
  EXPECT_EQ(kept_apart(), 0);
}

TEST_F(SessionsTest, SerializationFailureOfThePruningEndsTheSweep) {
  auto store = open();
  must(session_put(store, anna, kDevice1, encoded(ratchet_with_keys_born({})), 1));
  auto failing = [](ByteView, std::uint64_t) -> Result<std::optional<SecretBytes>> {
    // An error from the callback, unlike an empty optional, stops the sweep and reaches the caller
    // with its kind unchanged.
    return std::unexpected(StoreError::serialization("x"));
  };
  auto swept = sessions_prune_skipped(store, kNow, failing);
  ASSERT_FALSE(swept);
  EXPECT_EQ(swept.error().kind, StoreError::Kind::Serialization);
}

}  // namespace
}  // namespace qv::store::test
