/*
 * Tests the ratchet on single headers, messages and states, then the pruning of stored keys in a
 * snapshot. The ratchet tests put an initiator, alice, and a responder, bob, on one shared root,
 * seal with one side, open with the other, and compare error kinds and state fields. Several of
 * them open messages late, damaged or forged, and check that a refused message leaves the state as
 * it was. The pruning tests need no real keys: they fill a snapshot by hand and look at which
 * entries and times remain.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/uno_a_uno/ratchet.hpp"
#include "qv/protocol/uno_a_uno/session.hpp"

namespace qv::protocol {
namespace {

using Kind = ProtocolError::Kind;

const Bytes kExtra = to_bytes("envelope aad");

// Both sides start from the same root and session data; alice gets only the public half of the
// prekey whose secret bob holds. The fixed seed gives each run the same keys.
struct Ratchets {
  SeededRandom rng{42};
  Key32 bob_prekey{};
  RatchetState alice;
  RatchetState bob;

  Ratchets() {
    SecretKey32 root{std::array<std::uint8_t, 32>{7}};
    SecretKey32 prekey_secret;
    rng.fill(prekey_secret.mut());
    bob_prekey = crypto::x25519_public(prekey_secret);
    alice = *ratchet_init_initiator(root, to_bytes("session ad"), bob_prekey, rng);
    bob = ratchet_init_responder(root, to_bytes("session ad"), prekey_secret, rng);
  }

  // Texts are numbered from 0 on each call, while header numbers go on along the chain, so two
  // calls for one message each both give m0. The result is dereferenced unchecked: from must
  // already have a sending chain.
  std::vector<RatchetMessage> send(RatchetState& from, std::size_t count, const std::string& tag = "m") {
    std::vector<RatchetMessage> out;
    for (std::size_t i = 0; i < count; ++i) {
      out.push_back(*ratchet_encrypt(from, to_bytes(tag + std::to_string(i)), kExtra));
    }
    return out;
  }

  std::expected<Bytes, ProtocolError> open(RatchetState& to, const RatchetMessage& m) {
    return ratchet_decrypt(to, m, kExtra, rng);
  }
};

void expect_error(const std::expected<Bytes, ProtocolError>& result, Kind kind) {
  ASSERT_FALSE(result) << "opened: " << as_text(*result);
  EXPECT_EQ(result.error().kind, kind) << result.error().debug();
}

void expect_opens(const std::expected<Bytes, ProtocolError>& result, std::string_view text) {
  ASSERT_TRUE(result) << result.error().debug();
  EXPECT_EQ(as_text(*result), text);
}

TEST(RatchetHeader, BytesInOrderWithLengthPrefixedKemFields) {
  Header h;
  h.ratchet_key.fill(0xAB);
  h.previous_chain_length = 0x01020304;
  h.number = 0x05060708;
  auto plain = encode_ratchet_header(h);
  // 32 bytes of key, then four fields of 4 bytes each: the two counters and the two KEM lengths,
  // so 32 + 16 = 48. Numbers are written highest byte first.
  ASSERT_EQ(plain.size(), 48u);
  EXPECT_EQ(to_hex(ByteView(plain).subspan(32)), "01020304050607080000000000000000");

  h.kem_public = Bytes{1, 2};
  h.kem_ciphertext = Bytes{3};
  EXPECT_EQ(to_hex(ByteView(encode_ratchet_header(h)).subspan(40)), "00000002010200000001" "03");

  Header empty_fields = h;
  empty_fields.kem_public = Bytes{};
  empty_fields.kem_ciphertext = Bytes{};
  Header absent_fields = h;
  absent_fields.kem_public.reset();
  absent_fields.kem_ciphertext.reset();
  EXPECT_EQ(encode_ratchet_header(empty_fields), encode_ratchet_header(absent_fields));
}

TEST(RatchetMessageAd, SessionDataThenHeaderThenExtra) {
  Header h;
  auto ad = ratchet_message_ad(to_bytes("AD"), h, to_bytes("EX"));
  ASSERT_EQ(ad.size(), 2u + 48u + 2u);
  EXPECT_EQ(as_text(ByteView(ad).first(2)), "AD");
  EXPECT_EQ(as_text(ByteView(ad).last(2)), "EX");
}

TEST(Ratchet, SealingTwiceNumbersTheMessagesOnOneChain) {
  Ratchets r;
  auto sent = r.send(r.alice, 2);
  EXPECT_EQ(sent[0].header.number, 0u);
  EXPECT_EQ(sent[1].header.number, 1u);
  EXPECT_EQ(sent[0].header.ratchet_key, sent[1].header.ratchet_key);
  EXPECT_EQ(sent[0].header.previous_chain_length, sent[1].header.previous_chain_length);
}

TEST(Ratchet, ResponderCannotSendBeforeHearingFromThePeer) {
  Ratchets r;
  auto sent = ratchet_encrypt(r.bob, to_bytes("x"), kExtra);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().kind, Kind::NoSendingChain);
}

TEST(Ratchet, ConversationTurnsRatchetAndRotatesKemKeys) {
  Ratchets r;
  expect_opens(r.open(r.bob, r.send(r.alice, 1, "a")[0]), "a0");
  // The first receiving step gives the responder a KEM key to advertise, but no peer key yet.
  ASSERT_TRUE(r.bob.kem_advertise);
  EXPECT_FALSE(r.bob.kem_out);

  auto reply = r.send(r.bob, 1, "b")[0];
  EXPECT_EQ(reply.header.kem_public, r.bob.kem_advertise);
  EXPECT_FALSE(reply.header.kem_ciphertext);
  expect_opens(r.open(r.alice, reply), "b0");
  // The initiator knows the peer's KEM key and mixes an encapsulated secret into its next chain.
  ASSERT_TRUE(r.alice.kem_out);
  EXPECT_EQ(r.alice.kem_peer, reply.header.kem_public);

  auto second = r.send(r.alice, 2, "c");
  EXPECT_EQ(second[0].header.kem_ciphertext, r.alice.kem_out);
  // Alice's earlier chain carried only a0, hence 1.
  EXPECT_EQ(second[0].header.previous_chain_length, 1u);
  // c1 arrives first on a new ratchet key, so bob turns the ratchet and stores the key of c0,
  // which then opens from the store. The late message must not count as another turn, which leaves
  // passi at 2.
  expect_opens(r.open(r.bob, second[1]), "c1");
  expect_opens(r.open(r.bob, second[0]), "c0");
  EXPECT_EQ(r.bob.passi, 2u);
}

TEST(Ratchet, CurrentNumberOpensWithoutStoringAndThenIsTooOld) {
  Ratchets r;
  auto m = r.send(r.alice, 1)[0];
  expect_opens(r.open(r.bob, m), "m0");
  EXPECT_TRUE(r.bob.skipped.empty());
  // Number 0 has been passed and no key was stored for it, so the replay is reported as too old.
  expect_error(r.open(r.bob, m), Kind::MessageTooOld);
}

TEST(Ratchet, LongSkipStoresOnlyTheLastThousandKeys) {
  Ratchets r;
  auto sent = r.send(r.alice, 1501);
  expect_opens(r.open(r.bob, sent[1500]), "m1500");
  // Opening 1500 passes over numbers 0 to 1499, and of these 1500 keys only 500 to 1499 are kept.
  // The checks below touch both sides of that edge: 499 is gone, 500 opens.
  EXPECT_EQ(r.bob.skipped.size(), 1000u);
  for (std::size_t lost : {0u, 250u, 499u}) expect_error(r.open(r.bob, sent[lost]), Kind::MessageTooOld);
  expect_opens(r.open(r.bob, sent[700]), "m700");
  expect_error(r.open(r.bob, sent[700]), Kind::MessageTooOld);
  expect_opens(r.open(r.bob, sent[500]), "m500");
  expect_opens(r.open(r.bob, sent[1499]), "m1499");
}

TEST(Ratchet, FullStoreDropsTheOldestInsertionsFirst) {
  Ratchets r;
  auto sent = r.send(r.alice, 2203);
  expect_opens(r.open(r.bob, sent[1000]), "m1000");
  expect_opens(r.open(r.bob, sent[1901]), "m1901");
  // The store holds 1000 keys from 0 to 999 and 900 from 1001 to 1900. Opening 2202 adds 300 more,
  // from 1902 to 2201; 2200 exceeds the limit of 2000, so the 200 oldest, 0 to 199, are dropped.
  ASSERT_EQ(r.bob.skipped.size(), 1900u);
  expect_opens(r.open(r.bob, sent[2202]), "m2202");
  EXPECT_EQ(r.bob.skipped.size(), 2000u);
  expect_error(r.open(r.bob, sent[199]), Kind::MessageTooOld);
  expect_opens(r.open(r.bob, sent[200]), "m200");
  expect_opens(r.open(r.bob, sent[2201]), "m2201");
}

TEST(Ratchet, SkipBeyondTheBudgetFailsAndChangesNothing) {
  Ratchets r;
  expect_opens(r.open(r.bob, r.send(r.alice, 1)[0]), "m0");
  auto next = r.send(r.alice, 1)[0];

  struct Case {
    const char* name;
    std::uint32_t previous_chain_length;
    std::uint32_t number;
    bool new_ratchet_key;
  };
  // Bob next expects number 1 and may skip 20000. Number 20002 would skip 1 to 20001, one too
  // many. In the third case 15001 - 1 = 15000 keys finish the old chain and 6000 lead into the new
  // one; neither exceeds the limit alone, but their sum of 21000 does.
  const Case cases[] = {
      {"20001 ahead in the current chain", 0, 1 + 20001, false},
      {"20000 ahead in the current chain, one more than the budget from 1", 0, 20002, false},
      {"15000 to the end of the chain, then 6000 in the new one", 1 + 15000, 6000, true},
      {"20001 to the end of the chain", 1 + 20001, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RatchetMessage forged = next;
    forged.header.number = c.number;
    forged.header.previous_chain_length = c.previous_chain_length;
    if (c.new_ratchet_key) forged.header.ratchet_key = crypto::x25519_public(SecretKey32{std::array<std::uint8_t, 32>{5}});
    RatchetState before = r.bob;
    // The altered headers would not decrypt either, so this error kind shows that the limit is
    // applied first.
    expect_error(r.open(r.bob, forged), Kind::TooManySkipped);
    EXPECT_TRUE(r.bob == before);
  }
  expect_opens(r.open(r.bob, next), "m0");
}

TEST(Ratchet, SkippedKeyThatFailsStaysStored) {
  Ratchets r;
  auto sent = r.send(r.alice, 3);
  expect_opens(r.open(r.bob, sent[2]), "m2");
  RatchetMessage damaged = sent[0];
  damaged.ciphertext[0] ^= 1;
  auto failed = r.open(r.bob, damaged);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), ProtocolError(CryptoError::decryption_failed()));
  // Keys 0 and 1 are both still there: a stored key is spent only by a message that opens, or a
  // damaged copy could make the genuine one unreadable.
  EXPECT_EQ(r.bob.skipped.size(), 2u);
  expect_opens(r.open(r.bob, sent[0]), "m0");
  EXPECT_EQ(r.bob.skipped.size(), 1u);
}

TEST(Ratchet, ForgedMessageBetweenGenuineOnesChangesNothing) {
  Ratchets r;
  expect_opens(r.open(r.bob, r.send(r.alice, 1, "a")[0]), "a0");
  expect_opens(r.open(r.alice, r.send(r.bob, 1, "b")[0]), "b0");
  auto genuine = r.send(r.alice, 3, "c");
  expect_opens(r.open(r.bob, genuine[0]), "c0");

  RatchetMessage skip_ahead = genuine[2];
  skip_ahead.ciphertext.back() ^= 0x80;
  RatchetMessage new_key = genuine[1];
  new_key.header.ratchet_key = crypto::x25519_public(SecretKey32{std::array<std::uint8_t, 32>{9}});
  // Bob has opened only c0 on the current chain, so this asks for 39 skips to its end and 30 on
  // the new one. That is well within the budget, so the refusal has to come from decryption, after
  // the ratchet has been turned on trial.
  new_key.header.previous_chain_length = 40;
  new_key.header.number = 30;
  RatchetMessage other_extra = genuine[1];
  for (const RatchetMessage* forged : {&skip_ahead, &new_key}) {
    RatchetState before = r.bob;
    expect_error(r.open(r.bob, *forged), Kind::Crypto);
    EXPECT_TRUE(r.bob == before);
  }
  RatchetState before = r.bob;
  EXPECT_FALSE(ratchet_decrypt(r.bob, other_extra, to_bytes("another envelope"), r.rng));
  EXPECT_TRUE(r.bob == before);

  expect_opens(r.open(r.bob, genuine[1]), "c1");
  expect_opens(r.open(r.bob, genuine[2]), "c2");
  expect_opens(r.open(r.alice, r.send(r.bob, 1, "d")[0]), "d0");
}

TEST(Ratchet, RefusalsOfHeadersThatCannotBeFollowed) {
  Ratchets r;
  auto first = r.send(r.alice, 1)[0];

  RatchetMessage kem_without_secret = first;
  kem_without_secret.header.kem_ciphertext = Bytes(1088, 1);
  // Bob has received nothing yet and so has no KEM secret to open this ciphertext with.
  expect_error(r.open(r.bob, kem_without_secret), Kind::CorruptState);

  RatchetMessage zero_key = first;
  zero_key.header.ratchet_key = Key32{};
  auto zero = r.open(r.bob, zero_key);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error(), ProtocolError(CryptoError::invalid_key_material()));

  // The initiator knows the peer's first ratchet key but has no receiving chain on it yet.
  RatchetMessage on_prekey = first;
  on_prekey.header.ratchet_key = r.bob_prekey;
  expect_error(r.open(r.alice, on_prekey), Kind::NoReceivingChain);
}

// Empty KEM members encode as absent ones, so whoever carries the message can empty them
// unseen: they change nothing, and the KEM keys go on rotating.
TEST(Ratchet, EmptiedKemMembersReadAsAbsent) {
  Ratchets r;
  std::optional<RatchetMessage> plain;
  // Looks for a reply without KEM members once alice has learned a peer key; other replies are
  // opened so that both ratchets keep turning. The reply found is left unopened here, so that its
  // emptied copy is the first to be tried.
  for (int round = 0; round < 16 && !plain; ++round) {
    expect_opens(r.open(r.bob, r.send(r.alice, 1, "a")[0]), "a0");
    auto reply = r.send(r.bob, 1, "b")[0];
    if (r.alice.kem_peer && !reply.header.kem_public && !reply.header.kem_ciphertext) {
      plain = reply;
    } else {
      expect_opens(r.open(r.alice, reply), "b0");
    }
  }
  ASSERT_TRUE(plain) << "no chain began without KEM members";
  const auto known = r.alice.kem_peer;
  RatchetMessage emptied = *plain;
  emptied.header.kem_public = Bytes{};
  emptied.header.kem_ciphertext = Bytes{};
  expect_opens(r.open(r.alice, emptied), "b0");
  // An empty member taken for a key would have replaced the known one. The rounds below would then
  // fail if the two sides had mixed different secrets.
  EXPECT_EQ(r.alice.kem_peer, known);
  for (int round = 0; round < 24; ++round) {
    expect_opens(r.open(r.bob, r.send(r.alice, 1, "c")[0]), "c0");
    expect_opens(r.open(r.alice, r.send(r.bob, 1, "d")[0]), "d0");
  }
}

TEST(Ratchet, KeyLookupKnowsTheCurrentChainAndStoredKeys) {
  Ratchets r;
  auto sent = r.send(r.alice, 3);
  EXPECT_FALSE(ratchet_has_key_for(r.bob, sent[0].header));
  expect_opens(r.open(r.bob, sent[2]), "m2");
  EXPECT_TRUE(ratchet_has_key_for(r.bob, sent[0].header));
  Header far = sent[0].header;
  far.number = 900;
  // The key for number 900 has not been derived, but it lies ahead on the current chain and so
  // counts as reachable.
  EXPECT_TRUE(ratchet_has_key_for(r.bob, far));
  far.ratchet_key.fill(3);
  EXPECT_FALSE(ratchet_has_key_for(r.bob, far));
}

TEST(PruneSkippedKeys, StampsNewKeysAndDropsThoseOlderThanTheLifetime) {
  const std::uint64_t now = 10'000'000'000;
  struct Case {
    const char* name;
    std::vector<std::uint64_t> born;
    std::uint64_t now;
    std::vector<std::uint64_t> kept;
  };
  // A key whose age equals the lifetime is already dropped. A time of 0 means unstamped, so a key
  // stamped at time 0 gets 1, or it would look unstamped again. A birth time after now is kept,
  // although now - born would wrap to a huge age in unsigned arithmetic.
  const Case cases[] = {
      {"exactly the lifetime ago is dropped", {now - kSkippedKeyLifetimeMs}, now, {}},
      {"one millisecond younger stays", {now - kSkippedKeyLifetimeMs + 1}, now, {now - kSkippedKeyLifetimeMs + 1}},
      {"born after now stays", {now + 5}, now, {now + 5}},
      {"unstamped is stamped with now", {0, 0}, now, {now, now}},
      {"unstamped at time 0 is stamped with 1", {0}, 0, {1}},
      {"order kept around a dropped entry", {now - 1, 1, now - 2}, now, {now - 1, now - 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RatchetSnapshot s;
    for (std::size_t i = 0; i < c.born.size(); ++i) {
      s.skipped.push_back({std::string(64, 'a'), static_cast<std::uint32_t>(i), SecretString(64, 'b')});
    }
    s.skipped_nate_ms = c.born;
    EXPECT_EQ(prune_skipped_keys(s, c.now), c.kept.size());
    EXPECT_EQ(s.skipped_nate_ms, c.kept);
    EXPECT_EQ(s.skipped.size(), c.kept.size());
  }
}

TEST(PruneSkippedKeys, MismatchedTimesAreTakenAsUnstamped) {
  RatchetSnapshot s;
  s.skipped.push_back({std::string(64, 'a'), 1, SecretString(64, 'b')});
  s.skipped.push_back({std::string(64, 'a'), 2, SecretString(64, 'b')});
  s.skipped_nate_ms = {1};
  EXPECT_EQ(prune_skipped_keys(s, 500), 2u);
  // One time for two keys does not say which key it belongs to, so the 1 is discarded and both are
  // stamped with 500.
  EXPECT_EQ(s.skipped_nate_ms, (std::vector<std::uint64_t>{500, 500}));
  EXPECT_EQ(s.skipped[1].number, 2u);
}

}  // namespace
}  // namespace qv::protocol
