/*
 * Tests how MLS messages are signed, sealed, opened and verified, both against vectors and with
 * messages made here. Content is first signed for one wire format, then wrapped as a PublicMessage
 * under a membership key or as a PrivateMessage under keys from a SecretTree. The receiving side
 * works in reverse: opening checks the group, the epoch and the tag or encryption, and
 * verify_content checks the signature as a separate step. Secret trees carry state, since sealing
 * and opening use up keys, so tests that need an untouched key build fresh trees from the same
 * encryption secret.
 */
#include <gtest/gtest.h>

#include <functional>

#include "qv/crypto/aes_gcm.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/mls/protection.hpp"
#include "qv/test/vectors.hpp"
#include "vector_values.hpp"

namespace qv::mls {
namespace {

using nlohmann::json;

using test_values::hex_of;
using test_values::secret_of;

std::vector<json> suite_one_cases() {
  std::vector<json> out;
  for (const auto& c : test::read_json("vectors/mls/message-protection.json")) {
    // The other suites use primitives this library does not offer.
    if (c["cipher_suite"] == kCipherSuite) out.push_back(c);
  }
  return out;
}

// Fields not set here keep the defaults of GroupContext. The signatures and the membership tag
// cover the whole context, so one differing field would make the vectors fail to verify.
GroupContext context_of(const json& c) {
  GroupContext context;
  context.group_id = hex_of(c["group_id"]);
  context.epoch = c["epoch"].get<std::uint64_t>();
  context.tree_hash = hex_of(c["tree_hash"]);
  context.confirmed_transcript_hash = hex_of(c["confirmed_transcript_hash"]);
  return context;
}

PublicMessage public_message_of(const json& v) {
  auto message = decode_mls_message(hex_of(v));
  EXPECT_TRUE(message);
  return std::get<PublicMessage>(message.value().message);
}

// The field name is both the JSON key and the choice of content type. Proposals and commits are
// stored TLS encoded and get decoded, while application data is taken as raw bytes.
Content content_of(const json& c, const char* field) {
  if (std::string_view(field) == "proposal") return ProposalContent{*tls::decode<Proposal>(hex_of(c[field]))};
  if (std::string_view(field) == "commit") return CommitContent{*tls::decode<Commit>(hex_of(c[field]))};
  return ApplicationContent{hex_of(c[field])};
}

// Our own signature over the vector's content, sent by leaf 1 as the vectors' messages are.
AuthenticatedContent sign_as(WireFormat wire_format, const json& c, const GroupContext& context,
                             const Content& content, std::optional<Bytes> confirmation_tag) {
  FramedContent framed{context.group_id, context.epoch, MemberSender{1}, {}, content};
  auto signed_content = sign_content(wire_format, framed, context, secret_of(c["signature_priv"]));
  EXPECT_TRUE(signed_content);
  // The signature covers the framed content and the context but not this tag, so it can be
  // attached after signing. Commits carry a tag; for proposals and application data the callers
  // pass on an empty optional.
  signed_content->auth.confirmation_tag = std::move(confirmation_tag);
  return *signed_content;
}

TEST(MessageProtection, PublicMessagesOpenAndAreRemade) {
  const auto cases = suite_one_cases();
  // An empty list would let the loop below pass without checking a single message.
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    const auto context = context_of(c);
    const auto membership_key = hex_of(c["membership_key"]);
    const auto signature_pub = hex_of(c["signature_pub"]);
    for (const char* field : {"proposal", "commit"}) {
      SCOPED_TRACE(field);
      const auto expected = content_of(c, field);
      const auto message = public_message_of(c[std::string(field) + "_pub"]);
      // Opening proves that the sender knows the membership key; who signed the content is settled
      // by verify_content on the next step, so both calls are needed.
      auto opened = open_public_message(message, context, membership_key);
      ASSERT_TRUE(opened) << opened.error().text();
      EXPECT_TRUE(verify_content(*opened, context, signature_pub));
      EXPECT_EQ(opened->content.content, expected);

      // Ours, from the same framing, open and verify the same way.
      auto ours = make_public_message(sign_as(WireFormat::PublicMessage, c, context, expected, message.auth.confirmation_tag),
                                      context, membership_key);
      ASSERT_TRUE(ours);
      // Going through the encoded bytes shows that the message survives the wire, not just that
      // the struct in memory can be opened.
      auto reopened = open_public_message(*tls::decode<PublicMessage>(*tls::encode(*ours)), context, membership_key);
      ASSERT_TRUE(reopened);
      EXPECT_TRUE(verify_content(*reopened, context, signature_pub));
      EXPECT_EQ(reopened->content.content, expected);
    }
    // Application data never travels in a PublicMessage.
    FramedContent application{context.group_id, context.epoch, MemberSender{1}, {}, content_of(c, "application")};
    // The refusal comes from signing, before there is a message to wrap.
    auto refused = sign_content(WireFormat::PublicMessage, application, context, secret_of(c["signature_priv"]));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, MlsError::Kind::ApplicationNotPrivate);
  }
}

PrivateMessage private_message_of(const json& v) {
  auto message = decode_mls_message(hex_of(v));
  EXPECT_TRUE(message);
  return std::get<PrivateMessage>(message.value().message);
}

TEST(MessageProtection, PrivateMessagesDecryptAndAreRemade) {
  for (const auto& c : suite_one_cases()) {
    const auto context = context_of(c);
    const auto encryption_secret = secret_of(c["encryption_secret"]);
    const auto sender_data_secret = hex_of(c["sender_data_secret"]);
    const auto signature_pub = hex_of(c["signature_pub"]);
    for (const char* field : {"proposal", "commit", "application"}) {
      SCOPED_TRACE(field);
      const auto expected = content_of(c, field);
      // Two leaves are the fewest that give the sender, leaf 1, a place in the tree. A new tree
      // for each field keeps the keys used by one message from affecting the next.
      SecretTree receiver(encryption_secret, 2);
      auto opened =
          decrypt_private_message(private_message_of(c[std::string(field) + "_priv"]), receiver, sender_data_secret, context);
      ASSERT_TRUE(opened) << opened.error().text();
      EXPECT_EQ(opened->content.sender, Sender{MemberSender{1}});
      EXPECT_TRUE(verify_content(*opened, context, signature_pub));
      EXPECT_EQ(opened->content.content, expected);

      SecretTree sender_tree(encryption_secret, 2);
      // The first receiver has already used up a key of leaf 1, and our message starts again at
      // the first generation of sender_tree. Opening it with the old tree could be refused as a
      // replay.
      SecretTree fresh_receiver(encryption_secret, 2);
      auto ours = encrypt_private_message(
          sign_as(WireFormat::PrivateMessage, c, context, expected, opened->auth.confirmation_tag), sender_tree,
          sender_data_secret, 0);
      ASSERT_TRUE(ours);
      auto reopened = decrypt_private_message(*tls::decode<PrivateMessage>(*tls::encode(*ours)), fresh_receiver,
                                              sender_data_secret, context);
      ASSERT_TRUE(reopened) << reopened.error().text();
      EXPECT_TRUE(verify_content(*reopened, context, signature_pub));
      EXPECT_EQ(reopened->content.content, expected);
    }
  }
}

// Holds both ends of one conversation: sender_ and receiver_ grow from the same encryption secret,
// so what encrypt seals decrypt can open. Both trees move on with use, and a test's calls
// therefore depend on one another, while gtest builds a new fixture for each test. Members are
// initialised in the order they are declared, so encryption_secret_ has to stay above the two
// trees.
class PrivateMessageFixture : public ::testing::Test {
 protected:
  // Each call takes the next application key of leaf 1, so the first message has generation 0 and
  // the second generation 1. The padding argument is a block size, not a number of bytes to add; 0
  // means no padding.
  PrivateMessage encrypt(Bytes data, std::size_t padding = 0) {
    FramedContent framed{context_.group_id, context_.epoch, MemberSender{1}, {}, ApplicationContent{std::move(data)}};
    auto signed_content = sign_content(WireFormat::PrivateMessage, framed, context_, signing_key_);
    auto message = encrypt_private_message(*signed_content, sender_, sender_data_secret_, padding, random_);
    EXPECT_TRUE(message);
    return *message;
  }
  // A successful call uses up the key of that message in receiver_, so the same message does not
  // open twice.
  std::expected<AuthenticatedContent, MlsError> decrypt(const PrivateMessage& message) {
    return decrypt_private_message(message, receiver_, sender_data_secret_, context_);
  }

  GroupContext context_{kProtocolVersion, kCipherSuite, Bytes{1, 2, 3}, 4, Bytes(32, 5), Bytes(32, 6), {}};
  HashSecret encryption_secret_{Key32{9}};
  Bytes sender_data_secret_ = Bytes(32, 8);
  SecretKey32 signing_key_{Key32{3}};
  // A fixed seed makes the random input to encryption the same on each run.
  SeededRandom random_{1};
  SecretTree sender_{encryption_secret_, 2};
  SecretTree receiver_{encryption_secret_, 2};
};

TEST_F(PrivateMessageFixture, PaddingFillsWholeBlocks) {
  // Sizes of the sealed content stay in whole 512-byte blocks whatever the text.
  for (std::size_t length : {0, 1, 101, 380, 381, 400, 2000}) {
    auto message = encrypt(Bytes(length, 'a'), 512);
    EXPECT_EQ(message.ciphertext.size() % 512, 0u) << length;
    auto opened = decrypt(message);
    ASSERT_TRUE(opened) << length;
    EXPECT_EQ(std::get<ApplicationContent>(opened->content.content).application_data, Bytes(length, 'a'));
  }
  // One letter takes 2 bytes with its length prefix and the Ed25519 signature 66 with its own, 68
  // in all; with the 16-byte GCM tag that is 84. For 101 letters the sum is 185. Both fill up to a
  // single block of 512.
  EXPECT_EQ(encrypt(Bytes(1, 'a'), 512).ciphertext.size(), encrypt(Bytes(101, 'a'), 512).ciphertext.size());
  // The tag counts towards the block: 496 + 16 is exactly 512 and needs nothing, while 497 + 16 is
  // 513 and needs 511 more to reach 1024.
  EXPECT_EQ(padding_length(496, 512), 0u);
  EXPECT_EQ(padding_length(497, 512), 511u);
  EXPECT_EQ(padding_length(10, 0), 0u);
}

TEST_F(PrivateMessageFixture, OutOfOrderMessagesOpenOnce) {
  auto first = encrypt(Bytes{1});
  auto second = encrypt(Bytes{2});
  // Opening generation 1 first makes the receiver skip generation 0, whose key it must keep for
  // the late message. Once that has been opened too, the key is gone and the third attempt reports
  // GenerationConsumed.
  ASSERT_TRUE(decrypt(second));
  ASSERT_TRUE(decrypt(first));
  auto replay = decrypt(first);
  ASSERT_FALSE(replay);
  EXPECT_EQ(replay.error().kind, MlsError::Kind::GenerationConsumed);
}

TEST_F(PrivateMessageFixture, TamperingIsCaught) {
  struct Case {
    const char* what;
    std::function<void(PrivateMessage&)> change;
    MlsError::Kind kind;
  };
  // The last ciphertext byte lies in the GCM tag, outside the sample that the sender data key
  // comes from, so the first case gets past the sender data and fails on the content. Group id and
  // epoch are authenticated as well, yet must be reported under their own kinds, which calls for
  // comparing them before decrypting.
  const Case cases[] = {
      {"ciphertext", [](auto& m) { m.ciphertext.back() ^= 1; }, MlsError::Kind::DecryptionFailed},
      {"sender data", [](auto& m) { m.encrypted_sender_data[0] ^= 1; }, MlsError::Kind::DecryptionFailed},
      {"authenticated data", [](auto& m) { m.authenticated_data.push_back(0); }, MlsError::Kind::DecryptionFailed},
      {"content type", [](auto& m) { m.content_type = ContentType::Proposal; }, MlsError::Kind::DecryptionFailed},
      {"other group", [](auto& m) { m.group_id.push_back(0); }, MlsError::Kind::WrongGroup},
      {"other epoch", [](auto& m) { ++m.epoch; }, MlsError::Kind::WrongEpoch},
  };
  for (const auto& c : cases) {
    // A new message for each case keeps one change from carrying over into the next.
    auto message = encrypt(Bytes{1, 2, 3});
    c.change(message);
    auto opened = decrypt(message);
    ASSERT_FALSE(opened) << c.what;
    EXPECT_EQ(opened.error().kind, c.kind) << c.what;
  }
}

TEST_F(PrivateMessageFixture, KeyOfAFailedMessageIsNotUsedUp) {
  auto message = encrypt(Bytes{7});
  auto forged = message;
  forged.ciphertext[0] ^= 1;
  EXPECT_FALSE(decrypt(forged));
  // The genuine message must still open after its forged copy has failed; otherwise a bad copy
  // arriving first would make the real one unreadable.
  EXPECT_TRUE(decrypt(message));
}

// A message sealed by hand, with the padding its sender chose.
TEST_F(PrivateMessageFixture, PaddingMustBeZero) {
  struct Case {
    Bytes padding;
    bool opens;
  };
  // No padding and all zeros are accepted. One nonzero byte is enough for a refusal, even as the
  // last of three, so the check has to cover the whole padding.
  for (const auto& c : {Case{{}, true}, Case{{0, 0, 0}, true}, Case{{0, 0, 1}, false}, Case{{1}, false}}) {
    SecretTree sender(encryption_secret_, 2);
    SecretTree receiver(encryption_secret_, 2);
    // From a new tree this is generation 0 of leaf 1, the same pair that the SenderData below
    // announces.
    auto key = sender.next_key(1, RatchetType::Application);
    ASSERT_TRUE(key);
    // application_data<V> = "hi", signature<V> empty, then the padding.
    Bytes body{0x02, 'h', 'i', 0x00};
    body.insert(body.end(), c.padding.begin(), c.padding.end());
    PrivateMessage message{context_.group_id, context_.epoch, ContentType::Application, {}, {}, {}};
    // These bytes must equal what the receiver rebuilds from the message: group id, epoch, content
    // type 1 for application, and the empty authenticated data. A difference would end in
    // DecryptionFailed and never reach the padding check.
    tls::Writer aad;
    aad.vector(message.group_id);
    aad.u64(message.epoch);
    aad.u8(1);
    aad.vector({});
    // The nonce goes in unchanged because the reuse guard sent in SenderData is zero, and MLS
    // mixes the guard in by XOR.
    message.ciphertext = crypto::aes128_gcm_seal(key->key.view(), key->nonce, *aad.finish(), body);
    // Shorter than a hash: the whole ciphertext is the sample.
    const auto sample = ByteView(message.ciphertext);
    // The body is 4 to 7 bytes and the tag 16, which gives 20 to 23 bytes against a hash of 32.
    ASSERT_LT(sample.size(), kHashSize);
    // The sender data key depends on a sample of the ciphertext, so the content has to be sealed
    // before the sender data.
    auto sd_key = expand_with_label<kAeadKeySize>(sender_data_secret_, as_bytes("key"), sample);
    auto sd_nonce = expand_with_label<kAeadNonceSize>(sender_data_secret_, as_bytes("nonce"), sample);
    // Unlike the content's version above, this one leaves out the authenticated data.
    tls::Writer sd_aad;
    sd_aad.vector(message.group_id);
    sd_aad.u64(message.epoch);
    sd_aad.u8(1);
    message.encrypted_sender_data = crypto::aes128_gcm_seal(sd_key->view(), sd_nonce->expose(), *sd_aad.finish(),
                                                            *tls::encode(SenderData{1, 0, {}}));
    auto opened = decrypt_private_message(message, receiver, sender_data_secret_, context_);
    EXPECT_EQ(opened.has_value(), c.opens) << to_hex(c.padding);
    if (!c.opens) {
      // This kind, and not DecryptionFailed, shows that the message decrypted and was refused for
      // its padding alone.
      EXPECT_EQ(opened.error().kind, MlsError::Kind::InvalidPadding);
    }
  }
}

TEST_F(PrivateMessageFixture, OnlyMembersSendPrivateMessages) {
  FramedContent framed{context_.group_id, context_.epoch, NewMemberProposalSender{}, {}, ProposalContent{Remove{0}}};
  auto signed_content = sign_content(WireFormat::PrivateMessage, framed, context_, signing_key_);
  // Signing accepts a sender from outside the group; the refusal must come from encryption, whose
  // sender data needs a member's leaf index.
  ASSERT_TRUE(signed_content);
  auto message = encrypt_private_message(*signed_content, sender_, sender_data_secret_, 0, random_);
  ASSERT_FALSE(message);
  EXPECT_EQ(message.error().kind, MlsError::Kind::InvalidSender);
  // With a member as sender, the wire format is the one obstacle left. It is part of the signed
  // bytes, so content signed for a PublicMessage would not verify as a PrivateMessage.
  framed.sender = MemberSender{1};
  auto as_public = sign_content(WireFormat::PublicMessage, framed, context_, signing_key_);
  ASSERT_TRUE(as_public);
  EXPECT_FALSE(encrypt_private_message(*as_public, sender_, sender_data_secret_, 0, random_));
}

// Loads one valid proposal message with the context and keys that open it, fresh for each test.
// Every fault starts from this state, so a refusal can be traced to the change made.
class PublicMessageFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto c = suite_one_cases().at(0);
    context_ = context_of(c);
    membership_key_ = hex_of(c["membership_key"]);
    signature_pub_ = hex_of(c["signature_pub"]);
    message_ = public_message_of(c["proposal_pub"]);
  }
  GroupContext context_;
  Bytes membership_key_;
  Bytes signature_pub_;
  PublicMessage message_;
};

TEST_F(PublicMessageFaults, EachChangeIsCaught) {
  struct Case {
    const char* what;
    std::function<void(PublicMessage&, GroupContext&, Bytes&)> change;
    MlsError::Kind kind;
  };
  // The membership tag covers content, signature and context, so a damaged signature or tree hash
  // already fails at the tag, before any signature check. A wrong group or epoch must be reported
  // as such, which requires comparing those two ahead of the tag.
  const Case cases[] = {
      {"other group", [](auto&, auto& ctx, auto&) { ctx.group_id.push_back(0); }, MlsError::Kind::WrongGroup},
      {"other epoch", [](auto&, auto& ctx, auto&) { ++ctx.epoch; }, MlsError::Kind::WrongEpoch},
      {"other membership key", [](auto&, auto&, auto& key) { key[0] ^= 1; }, MlsError::Kind::InvalidMembershipTag},
      {"authenticated data", [](auto& m, auto&, auto&) { m.content.authenticated_data.push_back(1); },
       MlsError::Kind::InvalidMembershipTag},
      {"signature", [](auto& m, auto&, auto&) { m.auth.signature[0] ^= 1; }, MlsError::Kind::InvalidMembershipTag},
      {"context", [](auto&, auto& ctx, auto&) { ctx.tree_hash[0] ^= 1; }, MlsError::Kind::InvalidMembershipTag},
      {"no tag from a member", [](auto& m, auto&, auto&) { m.membership_tag.reset(); },
       MlsError::Kind::InvalidMembershipTag},
  };
  for (const auto& c : cases) {
    // The change works on copies, so the fixture's message, context and key stay valid for the
    // next case.
    auto message = message_;
    auto context = context_;
    auto key = membership_key_;
    c.change(message, context, key);
    auto opened = open_public_message(message, context, key);
    ASSERT_FALSE(opened) << c.what;
    EXPECT_EQ(opened.error().kind, c.kind) << c.what;
  }
}

TEST_F(PublicMessageFaults, SignatureBindsTheContext) {
  auto opened = open_public_message(message_, context_, membership_key_);
  ASSERT_TRUE(opened);
  auto context = context_;
  // The message was opened with the right context, so the tag is no longer in play and the
  // signature itself has to notice the changed hash.
  context.confirmed_transcript_hash[0] ^= 1;
  auto verified = verify_content(*opened, context, signature_pub_);
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error().kind, MlsError::Kind::InvalidSignature);
  auto other_key = signature_pub_;
  other_key[5] ^= 1;
  // Just the refusal is checked here; a changed key may not even be a valid curve point.
  EXPECT_FALSE(verify_content(*opened, context_, other_key));
}

}  // namespace
}  // namespace qv::mls
