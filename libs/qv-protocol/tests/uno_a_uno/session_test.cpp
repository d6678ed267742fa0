/*
 * Drives a pair of connected sessions through sending, storing, pruning and loading, and checks
 * that what comes back still works as a session. A live session becomes a snapshot, which is
 * pruned and written as JSON, as the JSON stored form or as the binary form; loading turns any of
 * these back into a live session, often proved by opening the peer's next message. The tests share
 * the fixture's `pair`, whose ratchets move with each message sent or opened, so the order of
 * calls within a test matters. Tests about skipped keys must call `skip_two` before taking their
 * snapshot.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "forma_json_salvata.hpp"
#include "one_to_one_fixture.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/uno_a_uno/ratchet_snapshot.hpp"
#include "qv/protocol/uno_a_uno/potatura_sessione.hpp"
#include "qv/protocol/uno_a_uno/session.hpp"

namespace qv::protocol {
namespace {

using namespace qv::protocol::test;
using Kind = ProtocolError::Kind;

// Passed to both encryption and decryption, so the two ends agree on the extra data.
const Bytes kExtra = to_bytes("x");

// GoogleTest builds a new fixture for each test, so a test may change `pair` freely without
// affecting the next.
struct Sessions : ::testing::Test, TwoDevices {
  Sessions() : TwoDevices(7, false) {}

  // Bob holds skipped keys of Alice's messages 0 and 1 after opening message 2.
  void skip_two() {
    std::vector<RatchetMessage> sent;
    for (int i = 0; i < 3; ++i) sent.push_back(*ratchet_encrypt(pair.initiator.ratchet, to_bytes("m"), kExtra));
    // Only the third message is opened, which makes the receiver set aside the keys of the two
    // before it. A failed ASSERT here returns from this helper alone and the calling test carries
    // on.
    ASSERT_TRUE(ratchet_decrypt(pair.responder.ratchet, sent[2], kExtra, rng));
  }
};

TEST_F(Sessions, BothSidesDeriveTheSameIdentifier) {
  EXPECT_EQ(session_id_from_root(pair.initiator), session_id_from_root(pair.responder));
  // Wrapped in EXPECT_TRUE so that a failure reports the expression and not the key bytes.
  EXPECT_TRUE(pair.initiator.franking_key == pair.responder.franking_key);
}

TEST_F(Sessions, StoredAndLoadedSessionKeepsSkippedOrderAndIdentifier) {
  skip_two();
  auto stored = session_to_stored(pair.responder);
  ASSERT_EQ(stored.ratchet.skipped.size(), 2u);
  EXPECT_EQ(stored.ratchet.skipped[0].number, 0u);
  EXPECT_EQ(stored.ratchet.skipped[1].number, 1u);
  // No key has been given a birth time yet, and then the list is left empty instead of being
  // filled with zeros.
  EXPECT_TRUE(stored.ratchet.skipped_nate_ms.empty());
  EXPECT_EQ(stored.franking_key.size(), 64u);

  auto loaded = session_from_stored(stored);
  ASSERT_TRUE(loaded) << loaded.error().debug();
  EXPECT_EQ(session_id_from_root(*loaded), session_id_from_root(pair.responder));
  // Loading numbers the skipped keys in list order, here 0 and 1, so the next one set aside will
  // get 2.
  EXPECT_EQ(loaded->ratchet.next_sequence, 2u);
  // Zero is how a live key says that it has no birth time.
  for (const auto& [id, key] : loaded->ratchet.skipped) EXPECT_EQ(key.nato_ms, 0u);
  EXPECT_EQ(ratchet_to_snapshot(loaded->ratchet), stored.ratchet);
}

// Sessions on users' disks were written as JSON, then in the JSON stored form: the binary form
// written since opens to the same ratchet as both, which opens the peer's next message.
TEST_F(Sessions, TheBinaryFormOpensAsBothOlderForms) {
  skip_two();
  constexpr std::uint64_t kNow = 1'700'000'000'000;
  auto snapshot = session_to_stored(pair.responder);
  // The binary form is made with `kNow` and stamps the skipped keys itself, so the snapshot must
  // be pruned with the same time. Otherwise its keys would load with birth time 0 and the ratchets
  // compared below would differ.
  prune_stored_session(snapshot, kNow);
  ASSERT_TRUE(snapshot.ratchet.kem_self);
  const auto json = session_snapshot_to_json(snapshot);
  const auto older = stored_in_json_form(clone_session_snapshot(snapshot));
  const auto binary = session_to_stored_form(pair.responder, kNow);
  // The keys are the same bytes in both stored forms: the binary record is what is smaller.
  EXPECT_LT(binary.size() + 900, older.size());

  const auto expected = session_from_stored(snapshot);
  ASSERT_TRUE(expected);
  // Messages 0 to 2 were sent by `skip_two`, so this is number 3, the first that the stored
  // responder has not seen.
  const auto next = ratchet_encrypt(pair.initiator.ratchet, to_bytes("dopo"), kExtra);
  ASSERT_TRUE(next);
  for (const ByteView form : {ByteView(binary), ByteView(older), ByteView(json)}) {
    // Each form loads into a session of its own, so the same message can be opened three times; a
    // single ratchet would have moved on after the first.
    auto live = session_from_stored_form(form);
    ASSERT_TRUE(live) << live.error().debug();
    EXPECT_EQ(live->ratchet, expected->ratchet);
    EXPECT_EQ(session_id_from_root(*live), session_id_from_root(pair.responder));
    EXPECT_EQ(ratchet_decrypt(live->ratchet, *next, kExtra, rng), to_bytes("dopo"));
  }

  // The KEM secret after the record is held to its size.
  auto short_key = clone_session_snapshot(snapshot);
  // 4798 hex digits, that is 2399 bytes: valid hex that is one byte short, so it gets past the
  // stored form and is refused for its length when the session is loaded.
  short_key.ratchet.kem_self->resize(2 * 2399);
  const ProtocolError wrong_size = CryptoError::invalid_length(2400, 2399);
  const auto refused = session_from_stored_form(ByteView(stored_in_json_form(std::move(short_key))));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), wrong_size);
}

// Whatever a session holds, the binary form reads back to the session its JSON reads back to.
TEST_F(Sessions, TheBinaryFormReadsBackAsTheJsonDoes) {
  constexpr std::uint64_t kNow = 1'700'000'000'000;
  constexpr std::uint64_t kDay = 86'400'000;
  // `session` receives a copy of the pair, may change it, and returns the session to be stored.
  struct Case {
    const char* name;
    std::function<OneToOneSession(SessionPair&)> session;
  };
  // The cases cover optional parts both present and absent. A one-time key id of 0 must not be
  // read as no id, and an empty recipient label must survive. The ceiling 0x5 comes with a tenant
  // policy because loading raises the ceiling of the default public binding to the full mask,
  // which would hide a lost value.
  const Case cases[] = {
      {"waiting for its answer, its opening message kept", [](SessionPair& p) { return p.initiator; }},
      {"skipped keys, one past its lifetime",
       [&](SessionPair& p) {
         auto s = p.responder;
         // Fifty days is past the lifetime, so pruning drops this key. The other skipped key has
         // no birth time and is stamped with `kNow`.
         s.ratchet.skipped.begin()->second.nato_ms = kNow - 50 * kDay;
         return s;
       }},
      {"an older session kept",
       [](SessionPair& p) {
         auto s = p.initiator;
         s.iniziale_mandato_ms = 12;
         keep_losing_session(s, p.responder);
         return s;
       }},
      {"archive recipients, a tenant's realm and policy",
       [](SessionPair& p) {
         auto s = p.responder;
         s.archive_recipients = {{"archivio", Key32{1}}, {"", Key32{2}}};
         s.realm = RealmId::tenant(Uuid::random());
         s.peer.realm = s.realm;
         s.policy = {"esempio.it", 3, Digest32{7}};
         s.capability_ceiling = 0x5;
         return s;
       }},
      {"an opening message with no one-time key nor name",
       [](SessionPair& p) {
         auto s = p.initiator;
         s.iniziale->one_time_prekey_id.reset();
         s.iniziale->sender_username_hint.reset();
         return s;
       }},
      {"an opening message with both",
       [](SessionPair& p) {
         auto s = p.initiator;
         s.iniziale->one_time_prekey_id = 0;
         s.iniziale->sender_username_hint = "anna.01";
         return s;
       }},
      {"an answered session, whose opening message is dropped",
       [&](SessionPair& p) {
         // The responder can send because `skip_two` has already made it open a message. EXPECT is
         // used since ASSERT does not compile in a function that returns a value.
         EXPECT_TRUE(ratchet_decrypt(p.initiator.ratchet,
                                     *ratchet_encrypt(p.responder.ratchet, to_bytes("yo"), kExtra), kExtra, rng));
         return p.initiator;
       }},
  };
  // Runs after the cases are written down but before any is called; they work on the pair passed
  // to them, so they see the skipped keys.
  skip_two();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new copy for each case, so one that advances a ratchet or keeps an older session leaves
    // the others as they were.
    auto copy = pair;
    const auto session = c.session(copy);
    auto snapshot = session_to_stored(session);
    // The JSON path has to be pruned by hand, while the binary path is given the time and prunes
    // within the call.
    prune_stored_session(snapshot, kNow);
    const auto from_json = session_from_stored_form(ByteView(session_snapshot_to_json(snapshot)));
    const auto from_binary = session_from_stored_form(ByteView(session_to_stored_form(session, kNow)));
    ASSERT_TRUE(from_json) << from_json.error().debug();
    ASSERT_TRUE(from_binary) << from_binary.error().debug();
    EXPECT_EQ(from_binary->ratchet, from_json->ratchet);
    // Storing both results again compares the members outside the ratchet too, such as the realm,
    // policy, recipients and opening message.
    EXPECT_TRUE(session_snapshot_to_json(session_to_stored(*from_binary)) ==
                session_snapshot_to_json(session_to_stored(*from_json)));
  }
}

// A binary form cut short anywhere, or with a part it does not know, does not read.
TEST_F(Sessions, ABinaryFormThatDoesNotFrameFails) {
  // With an older session kept inside, the cuts below also fall within the nested record.
  keep_losing_session(pair.initiator, pair.responder);
  const auto whole = session_to_stored_form(pair.initiator, 1);
  // The first byte tells the forms apart: 0x02 for the binary one, 0x01 for the JSON stored form.
  ASSERT_EQ(whole.front(), 0x02);
  const auto unframed = protocol_error_from_json(json::JsonError::data("sessione salvata che non si legge"));
  // Tries each length from the leading byte alone to one byte short of the whole. They must all
  // give the same error, so a cut is never reported as a damaged key.
  for (std::size_t size = 1; size < whole.size(); ++size) {
    const auto cut = session_from_stored_form(ByteView(whole).first(size));
    ASSERT_FALSE(cut) << size;
    EXPECT_EQ(cut.error(), unframed) << size;
  }
  auto changed = whole;
  // Sets the highest bit of the byte after the form's mark, announcing a part the reader does not
  // know. Here and below a refusal is enough; the error is not compared.
  changed[1] |= 0x80;
  EXPECT_FALSE(session_from_stored_form(ByteView(changed)));
  changed = whole;
  changed[2] = 7;  // the peer's realm
  EXPECT_FALSE(session_from_stored_form(ByteView(changed)));
}

// The KEM keys are stored apart and written again only when they change: the parts join into the
// stored form, sealing never moves the keys, and the ratchet steps of a conversation do.
TEST_F(Sessions, SealingLeavesTheKemKeysAsTheyWereAndRatchetStepsMoveThem) {
  bool moved = false;
  for (int turn = 0; turn < 10; ++turn) {
    // The initiator sends on even turns and the responder on odd ones, since a ratchet step needs
    // the direction to change.
    auto& sender = turn % 2 ? pair.responder : pair.initiator;
    auto& receiver = turn % 2 ? pair.initiator : pair.responder;
    const auto before_sealing = sender;
    std::vector<RatchetMessage> sent;
    for (int i = 0; i < 3; ++i) sent.push_back(*ratchet_encrypt(sender.ratchet, to_bytes("m"), kExtra));
    EXPECT_TRUE(same_kem_keys(before_sealing.ratchet, sender.ratchet)) << turn;
    const auto before_opening = receiver;
    for (const auto& m : sent) ASSERT_TRUE(ratchet_decrypt(receiver.ratchet, m, kExtra, rng));
    // Gathered over the ten turns, because a single turn is not required to move the keys.
    moved = moved || !same_kem_keys(before_opening.ratchet, receiver.ratchet);
  }
  EXPECT_TRUE(moved);
  // Shows that the comparison can tell two sets of keys apart, without which the equalities above
  // would prove little.
  EXPECT_FALSE(same_kem_keys(pair.initiator.ratchet, pair.responder.ratchet));

  constexpr std::uint64_t kNow = 1'700'000'000'000;
  auto parts = session_to_stored_parts(pair.responder, kNow);
  EXPECT_FALSE(parts.keys.empty());
  // Must come before the append, which changes `parts.head` in place. The head made alone has to
  // match the one made with the keys, or a head stored by itself would not join the keys stored
  // earlier.
  EXPECT_TRUE(session_to_stored_head(pair.responder, kNow) == parts.head);
  append_secret(parts.head, parts.keys);
  EXPECT_TRUE(parts.head == session_to_stored_form(pair.responder, kNow));
}

// States stored before the ratchet kept its public key carry only the secret.
TEST_F(Sessions, RatchetStoredWithoutItsPublicKeyStillSends) {
  const std::string stored = json::to_json(ratchet_to_snapshot(pair.initiator.ratchet));
  // The leading comma is part of the match, so erasing the member leaves valid JSON.
  const std::string member = R"(,"self_ratchet_public":")" + to_hex(pair.initiator.ratchet.self_ratchet_public) + "\"";
  // Stops the test if the member is not found; erasing at `npos` would throw.
  ASSERT_NE(stored.find(member), std::string::npos);
  std::string older = stored;
  older.erase(older.find(member), member.size());

  for (const auto& text : {stored, older}) {
    auto snapshot = json::from_json<RatchetSnapshot>(text);
    ASSERT_TRUE(snapshot) << snapshot.error().text();
    auto loaded = ratchet_from_snapshot(*snapshot);
    ASSERT_TRUE(loaded) << loaded.error().debug();
    // Holds for the older text too, so loading works the public key out again from the secret.
    EXPECT_EQ(*loaded, pair.initiator.ratchet);
    auto sent = ratchet_encrypt(*loaded, to_bytes("dopo"), kExtra);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->header.ratchet_key, crypto::x25519_public(loaded->self_ratchet));
    // A copy for each pass, so that both open their message from the same state.
    auto receiver = pair.responder.ratchet;
    EXPECT_EQ(ratchet_decrypt(receiver, *sent, kExtra, rng), to_bytes("dopo"));
  }
}

TEST(StoredRatchet, FixedStateFromBeforeThePublicKeyOpens) {
  const std::string older = R"({"self_ratchet":"0101010101010101010101010101010101010101010101010101010101010101",)"
                            R"("remote_ratchet":null,"root":")" + std::string(64, '3') +
                            R"(","send_chain":null,"recv_chain":null,"send_count":0,"recv_count":0,)"
                            R"("previous_send_count":0,"skipped":[],"associated_data":"","passi":0,"sfasamento":0})";
  auto snapshot = json::from_json<RatchetSnapshot>(older);
  ASSERT_TRUE(snapshot) << snapshot.error().text();
  auto loaded = ratchet_from_snapshot(*snapshot);
  ASSERT_TRUE(loaded) << loaded.error().debug();
  // The public key of a secret made of 32 bytes of 0x01, written out so that the derivation is
  // held to a fixed value and not to the library's own answer.
  EXPECT_EQ(to_hex(loaded->self_ratchet_public), "a4e09292b651c278b9772c569f5fa9bb13d906b46ab68c9df9dc2b4409f8a209");
}

TEST_F(Sessions, BirthTimesAreStoredOnceAnyIsStamped) {
  skip_two();
  auto stored = session_to_stored(pair.responder);
  // A key without a birth time counts as born at the moment of pruning, so both stay and get 1234.
  prune_skipped_keys(stored.ratchet, 1234);
  auto loaded = session_from_stored(stored);
  ASSERT_TRUE(loaded);
  for (const auto& [id, key] : loaded->ratchet.skipped) EXPECT_EQ(key.nato_ms, 1234u);
  // Once stamped, the list has one time for each skipped key, in the same order.
  EXPECT_EQ(ratchet_to_snapshot(loaded->ratchet).skipped_nate_ms, (std::vector<std::uint64_t>{1234, 1234}));
}

// Every kept older session down the chain is pruned too, and replaced rather than changed, so
// a copy of the session taken before the pruning still holds the keys it shared.
TEST_F(Sessions, PruningReachesEveryKeptOlderSession) {
  constexpr std::uint64_t kDay = 86'400'000;
  // Far enough from zero that taking 50 days away from the unsigned time cannot wrap around.
  const std::uint64_t now = 400 * kDay;
  skip_two();
  // Each snapshot holds skipped keys 0 and 1, and `times` gives their births in that order.
  const auto born = [&](std::vector<std::uint64_t> times) {
    auto s = session_to_stored(pair.responder);
    s.ratchet.skipped_nate_ms = std::move(times);
    return s;
  };
  // Key 0 is 50 days old here and 46 in the middle session, and both go; key 1, at 1 and 44 days,
  // stays in both. The lifetime therefore ends somewhere between 44 and 46 days.
  auto oldest = born({now - 50 * kDay, now - kDay});
  auto middle = born({now - 46 * kDay, now - 44 * kDay});
  middle.perdente = std::make_shared<const SessionSnapshot>(std::move(oldest));
  auto stored = born({});
  stored.perdente = std::make_shared<const SessionSnapshot>(std::move(middle));
  // Copies the pointer to the kept session and not the session itself, so changing that one in
  // place would show through this copy.
  const auto copy = stored;

  prune_stored_session(stored, now);
  EXPECT_EQ(stored.ratchet.skipped_nate_ms, (std::vector<std::uint64_t>{now, now}));
  ASSERT_TRUE(stored.perdente && stored.perdente->perdente);
  EXPECT_EQ(stored.perdente->ratchet.skipped_nate_ms, (std::vector<std::uint64_t>{now - 44 * kDay}));
  // The survivor is number 1, so the key and its time were removed together and the two lists
  // still match.
  EXPECT_EQ(stored.perdente->ratchet.skipped.at(0).number, 1u);
  EXPECT_EQ(stored.perdente->perdente->ratchet.skipped_nate_ms, (std::vector<std::uint64_t>{now - kDay}));
  EXPECT_EQ(stored.perdente->perdente->ratchet.skipped.at(0).number, 1u);
  EXPECT_EQ(copy.perdente->ratchet.skipped.size(), 2u);
  EXPECT_EQ(copy.perdente->perdente->ratchet.skipped.size(), 2u);
  EXPECT_TRUE(copy.ratchet.skipped_nate_ms.empty());
}

TEST_F(Sessions, CeilingOfTheDefaultPublicBindingIsTheFullMask) {
  struct Case {
    const char* name;
    std::function<void(PolicyBinding&)> change;
    // The stored ceiling is 0x3 throughout. Only a binding with the default domain, epoch and
    // digest all at once is raised to the full mask; a change to any one of them, even a single
    // bit of the digest, keeps 0x3.
    std::uint64_t loaded_ceiling;
  };
  const Case cases[] = {
      {"default binding", [](PolicyBinding&) {}, FULL_CAPABILITY_MASK},
      {"public, epoch 1", [](PolicyBinding& p) { p.epoch = 1; }, 0x3},
      {"public, other digest", [](PolicyBinding& p) { p.digest[0] ^= 1; }, 0x3},
      {"tenant domain", [](PolicyBinding& p) { p.domain = "esempio.it"; }, 0x3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto stored = session_to_stored(pair.initiator);
    stored.capability_ceiling = 0x3;
    c.change(stored.policy);
    auto loaded = session_from_stored(stored);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->capability_ceiling, c.loaded_ceiling);
  }
}

TEST_F(Sessions, InitialMessageAndKeptSessionLastUntilThePeerAnswers) {
  pair.initiator.iniziale_mandato_ms = 99;
  keep_losing_session(pair.initiator, pair.responder);
  ASSERT_TRUE(pair.initiator.perdente);
  auto before_answer = session_from_stored(session_to_stored(pair.initiator));
  ASSERT_TRUE(before_answer);
  EXPECT_TRUE(before_answer->iniziale);
  EXPECT_TRUE(before_answer->perdente);

  // The responder has no sending chain until it opens a message, so "hi" has to arrive before it
  // can answer "yo".
  ASSERT_TRUE(ratchet_decrypt(pair.responder.ratchet,
                              *ratchet_encrypt(pair.initiator.ratchet, to_bytes("hi"), kExtra), kExtra, rng));
  ASSERT_TRUE(ratchet_decrypt(pair.initiator.ratchet,
                              *ratchet_encrypt(pair.responder.ratchet, to_bytes("yo"), kExtra), kExtra, rng));
  auto after_answer = session_from_stored(session_to_stored(pair.initiator));
  ASSERT_TRUE(after_answer);
  EXPECT_FALSE(after_answer->iniziale);
  EXPECT_FALSE(after_answer->perdente);
  // The answer drops the opening message and the kept session, but the time the opening was sent
  // stays.
  EXPECT_EQ(after_answer->iniziale_mandato_ms, 99u);
}

TEST_F(Sessions, KeptSessionIsStoredOnlyWhileUnansweredAndRestores) {
  // Two layers: the outer result says that restoring did not fail, the inner one is empty because
  // no session is kept.
  auto restored = restore_losing_session(pair.initiator);
  ASSERT_TRUE(restored);
  EXPECT_FALSE(*restored);

  // The responder has no sending chain: nothing is kept, and a refresh keeps nothing either.
  keep_losing_session(pair.responder, pair.initiator);
  refresh_losing_session(pair.responder, pair.initiator);
  EXPECT_FALSE(pair.responder.perdente);

  keep_losing_session(pair.initiator, pair.responder);
  ASSERT_TRUE(pair.initiator.perdente);
  pair.responder.iniziale_mandato_ms = 5;
  // The kept session is a stored copy, so the change to the responder reaches it only through a
  // refresh.
  refresh_losing_session(pair.initiator, pair.responder);
  EXPECT_EQ(pair.initiator.perdente->iniziale_mandato_ms, 5u);
  restored = restore_losing_session(pair.initiator);
  ASSERT_TRUE(restored && *restored);
  EXPECT_EQ(session_id_from_root(**restored), session_id_from_root(pair.responder));

  auto stored = session_to_stored(pair.initiator);
  auto clone = clone_session_snapshot(stored);
  ASSERT_TRUE(clone.perdente);
  // A clone makes its own copy of the kept session, where a plain copy of the snapshot would share
  // it.
  EXPECT_NE(clone.perdente.get(), stored.perdente.get());
  EXPECT_EQ(clone.perdente->franking_key, stored.perdente->franking_key);
}

TEST_F(Sessions, LoadingRefusesDamagedKeysInCheckOrder) {
  skip_two();
  const SessionSnapshot good = session_to_stored(pair.responder);
  // One of the cases resizes this key through the optional, so it has to be present.
  ASSERT_TRUE(good.ratchet.kem_self);
  const SecretString hex31(62, 'a');
  struct Case {
    const char* name;
    std::function<void(SessionSnapshot&)> damage;
    ProtocolError error;
  };
  // GCC 12 at -O2 reports a false overlap when a short text is assigned to a string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  const Case cases[] = {
      {"franking key not hex", [](SessionSnapshot& s) { s.franking_key[3] = 'g'; }, Kind::CorruptState},
      {"franking key not hex before a bad root", [](SessionSnapshot& s) { s.franking_key[3] = 'g'; s.ratchet.root = "zz"; }, Kind::CorruptState},
      {"skipped ratchet key not hex", [](SessionSnapshot& s) { s.ratchet.skipped[0].ratchet_key[0] = 'q'; }, Kind::CorruptState},
      {"skipped ratchet key of 31 bytes", [&](SessionSnapshot& s) { s.ratchet.skipped[1].ratchet_key = std::string(62, 'a'); }, Kind::CorruptState},
      {"skipped message key not hex", [](SessionSnapshot& s) { s.ratchet.skipped[0].message_key[5] = '-'; }, Kind::CorruptState},
      {"skipped message key of 31 bytes", [&](SessionSnapshot& s) { s.ratchet.skipped[0].message_key = hex31; }, CryptoError::invalid_length(32, 31)},
      {"self ratchet of 31 bytes", [&](SessionSnapshot& s) { s.ratchet.self_ratchet = hex31; }, CryptoError::invalid_length(32, 31)},
      {"root with a non-hex character", [](SessionSnapshot& s) { s.ratchet.root[10] = 'x'; }, Kind::CorruptState},
      {"root of 33 bytes", [](SessionSnapshot& s) { s.ratchet.root += "00"; }, CryptoError::invalid_length(32, 33)},
      {"receiving chain of 31 bytes", [&](SessionSnapshot& s) { s.ratchet.recv_chain = hex31; }, CryptoError::invalid_length(32, 31)},
      {"sending chain not hex", [](SessionSnapshot& s) { s.ratchet.send_chain = "0"; }, Kind::CorruptState},
      {"associated data not hex", [](SessionSnapshot& s) { s.ratchet.associated_data += "0"; }, Kind::CorruptState},
      {"KEM secret of 2399 bytes", [](SessionSnapshot& s) { s.ratchet.kem_self->resize(2 * 2399); }, CryptoError::invalid_length(2400, 2399)},
      {"franking key of 31 bytes", [&](SessionSnapshot& s) { s.franking_key = hex31; }, CryptoError::invalid_length(32, 31)},
      {"franking key of 31 bytes after a bad root", [&](SessionSnapshot& s) { s.franking_key = hex31; s.ratchet.root[0] = 'x'; }, Kind::CorruptState},
  };
#pragma GCC diagnostic pop
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case damages its own clone, so faults do not add up.
    SessionSnapshot damaged = clone_session_snapshot(good);
    c.damage(damaged);
    auto loaded = session_from_stored(damaged);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), c.error) << loaded.error().debug();
  }
  // The undamaged snapshot still loads, so the refusals above come from the damage.
  EXPECT_TRUE(session_from_stored(good));
}

TEST_F(Sessions, RepeatedSkippedEntryKeepsTheLaterKey) {
  skip_two();
  auto stored = session_to_stored(pair.responder);
  auto& repeated = stored.ratchet.skipped[1];
  // Both skipped keys belong to the same ratchet key, so giving the second the number 0 as well
  // makes the two entries share one identifier.
  repeated.number = stored.ratchet.skipped[0].number;
  auto loaded = session_from_stored(stored);
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->ratchet.skipped.size(), 1u);
  EXPECT_EQ(SecretString(to_hex(loaded->ratchet.skipped.begin()->second.key.view())), repeated.message_key);
  // The surviving entry takes the place in the order of the later one, 1, along with its key.
  EXPECT_EQ(loaded->ratchet.skipped.begin()->second.sequence, 1u);
}

}  // namespace
}  // namespace qv::protocol
