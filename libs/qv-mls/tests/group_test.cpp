/*
 * Runs MLS groups through their life: creation, joining by Welcome, commits, proposals,
 * application messages, removal and storage. The fixture leaves alice, bob and carol at leaves 0,
 * 1 and 2 of one group in epoch 1, and many tests start from there. A commit is first staged and
 * changes a group only when merged, which the deliver helper does for the committer and the
 * receivers alike. Another helper, round_trip, passes a member through sealed storage and puts the
 * restored group in its place. Randomness comes from seeded sources, so the order of the calls
 * that draw from them decides the keys.
 */
#include <algorithm>
#include <deque>
#include <functional>
#include <thread>
#include <type_traits>
#include <utility>

#include <gtest/gtest.h>

#include "qv/crypto/aead.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/mls/group_codec.hpp"
#include "qv/mls/job_runner.hpp"
#include "qv/mls/mls_group.hpp"
#include "qv/mls/protection.hpp"

namespace qv::mls {
namespace {

Credential credential_of(std::string_view name) { return BasicCredential{Bytes(name.begin(), name.end())}; }

// One member: its signature key, its storage and its group when it has one.
struct Person {
  std::string name;
  SecretKey32 signature_key;
  Storage storage;
  std::optional<MlsGroup> group;

  // Draws 32 bytes from the shared source, so adding or reordering persons changes the keys of
  // those made later.
  Person(std::string n, RandomSource& random) : name(std::move(n)), signature_key(random.array<32>()) {}

  // Makes a KeyPackage and keeps its bundle, private keys included, in this person's storage,
  // where a later join looks for it. Only the public part is returned. If the Person is a
  // temporary, the private keys go with it and that member can be added to a group but can never
  // join.
  KeyPackage key_package(RandomSource& random, bool last_resort = false) {
    KeyPackageOptions options;
    options.last_resort = last_resort;
    auto bundle = make_key_package(credential_of(name), signature_key, options, random).value();
    // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
    // function that returns one.
    EXPECT_TRUE(store_key_package(storage, bundle));
    return bundle.key_package;
  }
};

Bytes gid(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Each commit is applied by its committer (merging what it staged) and by everyone else
// (processing the message); all must end in the same epoch.
void deliver(CommitResult& result, Person& committer, std::vector<Person*> others) {
  ASSERT_TRUE(committer.group->merge(std::move(result.staged)));
  for (auto* p : others) {
    auto processed = p->group->process(result.commit);
    ASSERT_TRUE(processed) << p->name << ": " << processed.error().text();
    auto& staged = std::get<StagedCommit>(*processed);
    // A removed member gets no secrets of the new epoch, so its group is dropped and there is no
    // authenticator to compare.
    if (staged.self_removed) {
      p->group.reset();
      continue;
    }
    ASSERT_TRUE(p->group->merge(std::move(staged))) << p->name;
    // The authenticator is derived from the epoch's secrets, so equal values show a shared key
    // schedule and not merely the same epoch number.
    EXPECT_TRUE(std::ranges::equal(p->group->epoch_authenticator(), committer.group->epoch_authenticator())) << p->name;
  }
}

class GroupTest : public ::testing::Test {
 protected:
  // Declared before the persons because members are initialised in order of declaration and each
  // person draws its key from it.
  SeededRandom random_{11};
  Person alice_{"alice", random_};
  Person bob_{"bob", random_};
  Person carol_{"carol", random_};

  // Alice creates the group at epoch 0 and adds both others in one commit, which takes her to
  // epoch 1 when merged. Bob and carol never process that commit: the Welcome made with it puts
  // them straight into epoch 1.
  void SetUp() override {
    alice_.group = MlsGroup::create(gid("gruppo"), credential_of("alice"), alice_.signature_key, {}, {}, {}, random_).value();
    const KeyPackage kps[] = {bob_.key_package(random_), carol_.key_package(random_)};
    auto result = alice_.group->add_members(kps, std::nullopt, random_);
    ASSERT_TRUE(result) << result.error().text();
    ASSERT_TRUE(result->welcome);
    ASSERT_TRUE(alice_.group->merge(std::move(result->staged)));
    for (auto* p : {&bob_, &carol_}) {
      auto joined = MlsGroup::join_from_storage(p->storage, std::get<Welcome>(result->welcome->message), p->signature_key);
      ASSERT_TRUE(joined) << p->name << ": " << joined.error().text();
      p->group = std::move(*joined);
      EXPECT_TRUE(p->storage.entries().empty()) << "the used KeyPackage is dropped";
    }
  }
};

TEST_F(GroupTest, MembersShareEpochAndExporter) {
  for (auto* p : {&bob_, &carol_}) {
    EXPECT_EQ(p->group->epoch(), 1u);
    EXPECT_TRUE(std::ranges::equal(p->group->epoch_authenticator(), alice_.group->epoch_authenticator()));
    EXPECT_EQ(p->group->export_secret(as_bytes("etichetta"), as_bytes("ctx"), 32).value(),
              alice_.group->export_secret(as_bytes("etichetta"), as_bytes("ctx"), 32).value());
    EXPECT_EQ(p->group->members().size(), 3u);
  }
  // New members take the free leaves in the order of the KeyPackages given to add_members: bob was
  // first, carol second.
  EXPECT_EQ(bob_.group->own_leaf(), 1u);
  EXPECT_EQ(carol_.group->own_leaf(), 2u);
}

TEST_F(GroupTest, ApplicationMessagesReachEveryOtherMember) {
  auto message = bob_.group->encrypt_application(as_bytes("ciao"), as_bytes("dati"), random_).value();
  for (auto* p : {&alice_, &carol_}) {
    auto processed = p->group->process(message);
    ASSERT_TRUE(processed) << processed.error().text();
    const auto& app = std::get<ApplicationMessage>(*processed);
    EXPECT_EQ(app.sender, 1u);
    EXPECT_EQ(app.data, gid("ciao"));
    EXPECT_EQ(app.authenticated_data, gid("dati"));
  }
  // A second delivery of the same message finds its key used up.
  EXPECT_EQ(alice_.group->process(message).error().kind, MlsError::Kind::GenerationConsumed);
}

// Each of the three commits moves the group on by one: from epoch 1 to 2 by bob's update, to 3 by
// carol's extensions and to 4 by the removal of leaf 1, which is bob.
TEST_F(GroupTest, CommitsMoveEveryoneAlong) {
  auto update = bob_.group->update_own_leaf(random_).value();
  EXPECT_EQ(update.staged.updated, std::vector<std::uint32_t>{1});
  deliver(update, bob_, {&alice_, &carol_});
  // A failed ASSERT inside deliver does not stop this test, so it is stopped here before later
  // steps use groups that have drifted apart.
  ASSERT_FALSE(HasFailure());

  auto extensions = carol_.group->set_extensions({{0xff00, gid("x")}}, random_).value();
  EXPECT_TRUE(extensions.staged.extensions_changed);
  deliver(extensions, carol_, {&alice_, &bob_});
  EXPECT_EQ(alice_.group->extensions().size(), 1u);

  const std::uint32_t removed[] = {1};
  auto remove = alice_.group->remove_members(removed, random_).value();
  deliver(remove, alice_, {&bob_, &carol_});
  // Emptied by deliver when bob's processed commit reported self_removed.
  EXPECT_FALSE(bob_.group);
  EXPECT_EQ(carol_.group->members().size(), 2u);
  EXPECT_EQ(carol_.group->epoch(), 4u);
}

TEST_F(GroupTest, PrivateHandshakesAreFollowed) {
  // The configuration is changed by copying the state, editing the copy and building a new group
  // from it. Only carol's sending format changes; alice and bob keep theirs and must still follow
  // the private commit.
  GroupState state = carol_.group->state();
  state.config.handshake = WireFormat::PrivateMessage;
  carol_.group = MlsGroup(std::move(state));
  auto update = carol_.group->update_own_leaf(random_).value();
  ASSERT_TRUE(std::holds_alternative<PrivateMessage>(update.commit.message));
  deliver(update, carol_, {&alice_, &bob_});
}

TEST_F(GroupTest, PrivateOnlyGroupsRefusePublicMessages) {
  GroupState state = alice_.group->state();
  // Set on alice's side alone, so bob still commits with a PublicMessage, which she must refuse
  // for its wire format.
  state.config.private_only = true;
  alice_.group = MlsGroup(std::move(state));
  auto update = bob_.group->update_own_leaf(random_).value();
  ASSERT_TRUE(std::holds_alternative<PublicMessage>(update.commit.message));
  EXPECT_EQ(alice_.group->process(update.commit).error().kind, MlsError::Kind::UnsupportedWireFormat);
}

TEST(Joining, AWelcomeIsJoinedBeforeItsKeyPackageIsConsumed) {
  SeededRandom random{12};
  for (const bool last_resort : {false, true}) {
    Person alice{"alice", random};
    Person bob{"bob", random};
    alice.group = MlsGroup::create(gid("g"), credential_of("alice"), alice.signature_key, {}, {}, {}, random).value();
    const KeyPackage kps[] = {bob.key_package(random, last_resort)};
    auto result = alice.group->add_members(kps, std::nullopt, random).value();
    const auto& welcome = std::get<Welcome>(result.welcome->message);
    // A copy taken before the join, to show that joining while keeping the KeyPackage leaves the
    // storage exactly as it was.
    const auto stored = bob.storage.entries();
    auto joined = MlsGroup::join_keeping_key_package(bob.storage, welcome, bob.signature_key);
    ASSERT_TRUE(joined) << joined.error().text();
    EXPECT_EQ(bob.storage.entries(), stored);
    EXPECT_EQ(joined->last_resort, last_resort);
    EXPECT_EQ(joined->inviter, 0u);
    EXPECT_EQ(joined->group.own_leaf(), 1u);
    // The join reports which KeyPackage it used by its reference, the same value that can be
    // computed from the public encoding.
    EXPECT_EQ(joined->key_package, make_key_package_ref(tls::encode(kps[0]).value()).value());
    // The consuming join drops it, unless it may serve again.
    ASSERT_TRUE(MlsGroup::join_from_storage(bob.storage, welcome, bob.signature_key));
    // The storage held nothing but this KeyPackage, so it is empty after an ordinary one is
    // consumed and keeps its entry when the KeyPackage is a last resort.
    EXPECT_EQ(bob.storage.entries().empty(), !last_resort);
  }
}

// Data set in advance is used up by the next outgoing message, whether application message or
// commit. The first message therefore carries it and the second, sent without a new call, carries
// none.
TEST_F(GroupTest, NextAuthenticatedDataGoesWithOneMessage) {
  bob_.group->set_next_authenticated_data(gid("prima"));
  const auto first = bob_.group->encrypt_application(as_bytes("a"), {}, random_).value();
  const auto second = bob_.group->encrypt_application(as_bytes("b"), {}, random_).value();
  EXPECT_EQ(std::get<ApplicationMessage>(alice_.group->process(first).value()).authenticated_data, gid("prima"));
  EXPECT_TRUE(std::get<ApplicationMessage>(alice_.group->process(second).value()).authenticated_data.empty());

  bob_.group->set_next_authenticated_data(gid("commit"));
  auto result = bob_.group->remove_members(std::vector<std::uint32_t>{2}, random_).value();
  EXPECT_EQ(result.staged.authenticated_data, gid("commit"));
  auto staged = std::get<StagedCommit>(alice_.group->process(result.commit).value());
  EXPECT_EQ(staged.authenticated_data, gid("commit"));
  // What the commit does and who made it, as every member sees it.
  EXPECT_EQ(staged.committer, 1u);
  ASSERT_TRUE(staged.committer_leaf);
  EXPECT_EQ(staged.committer_leaf->signature_key, staged.next->tree.leaf(1)->signature_key);
  // Bob's own staged commit and the one alice obtains by processing his message must describe the
  // same new committer leaf.
  EXPECT_EQ(staged.committer_leaf->encryption_key, result.staged.committer_leaf->encryption_key);
  ASSERT_EQ(staged.proposals.size(), 1u);
  EXPECT_EQ(staged.proposals[0].sender, 1u);
  EXPECT_EQ(std::get<Remove>(staged.proposals[0].proposal).removed, 2u);
  EXPECT_EQ(staged.proposals, result.staged.proposals);
}

TEST_F(GroupTest, ClearedProposalsAreForgotten) {
  // The proposal is framed by hand in three steps: content naming bob's leaf as sender, bob's
  // signature made with the group context, then the tag made with the membership key. Processing
  // it only stores it for a later commit, so the epoch does not move.
  FramedContent framed{gid("gruppo"), bob_.group->epoch(), MemberSender{1}, {}, ProposalContent{Remove{2}}};
  auto content = sign_content(WireFormat::PublicMessage, framed, bob_.group->state().context, bob_.signature_key).value();
  auto proposal = make_public_message(content, bob_.group->state().context, bob_.group->state().secrets.membership_key.view()).value();
  ASSERT_TRUE(alice_.group->process(MlsMessage{kProtocolVersion, proposal}));
  ASSERT_EQ(alice_.group->state().proposals.size(), 1u);
  alice_.group->clear_proposals();
  EXPECT_TRUE(alice_.group->state().proposals.empty());
}

TEST(GroupCreation, DrawsAnIdWhenGivenNone) {
  SeededRandom random(8);
  const SecretKey32 key(random.array<32>());
  auto first = MlsGroup::create({}, credential_of("x"), key, {}, {}, {}, random).value();
  auto second = MlsGroup::create({}, credential_of("x"), key, {}, {}, {}, random).value();
  EXPECT_EQ(first.group_id().size(), 16u);
  // Both ids come from the same source one after the other, so they differ although the arguments
  // are equal.
  EXPECT_FALSE(std::ranges::equal(first.group_id(), second.group_id()));
  EXPECT_EQ(first.epoch(), 0u);
  EXPECT_EQ(first.members().size(), 1u);
}

// Offers alice four damaged copies of one commit and then the intact one. That the intact commit
// still processes shows that the refusals used up or changed nothing it needs, which the epoch
// number alone would not show.
TEST_F(GroupTest, RefusedCommitsLeaveTheStateAlone) {
  auto update = bob_.group->update_own_leaf(random_).value();
  const auto before = alice_.group->epoch();

  struct Case {
    const char* name;
    void (*tamper)(PublicMessage&);
  };
  const Case cases[] = {
      {"confirmation tag", [](PublicMessage& m) { (*m.auth.confirmation_tag)[0] ^= 1; }},
      {"signature", [](PublicMessage& m) { m.auth.signature[0] ^= 1; }},
      {"membership tag", [](PublicMessage& m) { (*m.membership_tag)[0] ^= 1; }},
      {"path key", [](PublicMessage& m) {
         std::get<CommitContent>(m.content.content).commit.path->nodes[0].encryption_key[0] ^= 1;
       }},
  };
  for (const auto& c : cases) {
    // Copied anew for each case, so that damage does not add up and update.commit stays intact for
    // the end of the test.
    auto damaged = update.commit;
    c.tamper(std::get<PublicMessage>(damaged.message));
    EXPECT_FALSE(alice_.group->process(damaged)) << c.name;
    EXPECT_EQ(alice_.group->epoch(), before) << c.name;
  }
  // Its own commit coming back is not processed again: the staged one is merged instead.
  EXPECT_EQ(bob_.group->process(update.commit).error().kind, MlsError::Kind::InvalidSender);
  auto processed = alice_.group->process(update.commit);
  ASSERT_TRUE(processed);
  // Takes alice to epoch 2, while the commit still names epoch 1; offering it again gives
  // WrongEpoch.
  EXPECT_TRUE(alice_.group->merge(std::get<StagedCommit>(std::move(*processed))));
  // A commit of an epoch already left is refused.
  EXPECT_EQ(alice_.group->process(update.commit).error().kind, MlsError::Kind::WrongEpoch);
}

TEST_F(GroupTest, CommitsOfInvalidProposalSetsAreRefused) {
  auto damaged_kp = Person("eve", random_).key_package(random_);
  // Changed after signing, so the KeyPackage is well formed but its signature no longer verifies.
  damaged_kp.signature[0] ^= 1;
  // Valid by itself; only its double use in one commit is refused.
  auto twice_kp = Person("frank", random_).key_package(random_);
  const auto own_leaf = *alice_.group->state().tree.leaf(0);
  using K = MlsError::Kind;
  struct Case {
    const char* name;
    std::vector<Proposal> proposals;
    K kind;
  };
  const Case cases[] = {
      {"removing itself", {Remove{0}}, K::InvalidCommit},
      {"removing a blank leaf", {Remove{3}}, K::InvalidCommit},
      {"removing a leaf twice", {Remove{1}, Remove{1}}, K::InvalidCommit},
      {"a KeyPackage with a bad signature", {Add{damaged_kp}}, K::InvalidKeyPackage},
      {"the same KeyPackage twice", {Add{twice_kp}, Add{twice_kp}}, K::InvalidCommit},
      {"two extension changes", {GroupContextExtensions{}, GroupContextExtensions{}}, K::InvalidCommit},
      {"an update of its own leaf", {Update{own_leaf}}, K::InvalidCommit},
  };
  for (const auto& c : cases) {
    auto result = alice_.group->commit(c.proposals, std::nullopt, random_);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().kind, c.kind) << c.name << ": " << result.error().text();
  }
  EXPECT_EQ(alice_.group->epoch(), 1u);
}

// A proposal is kept for a later commit; one signed by a leaf other than its sender's is not.
TEST_F(GroupTest, ProposalsAreKeptFromTheirSenderOnly) {
  FramedContent framed{gid("gruppo"), bob_.group->epoch(), MemberSender{1}, {}, ProposalContent{Remove{2}}};
  auto content = sign_content(WireFormat::PublicMessage, framed, bob_.group->state().context, bob_.signature_key).value();
  auto proposal = make_public_message(content, bob_.group->state().context, bob_.group->state().secrets.membership_key.view()).value();
  const MlsMessage message{kProtocolVersion, proposal};
  for (auto* p : {&alice_, &carol_}) {
    auto received = p->group->process(message);
    ASSERT_TRUE(received) << received.error().text();
    EXPECT_EQ(std::get<ProposalReceived>(*received).sender, 1u);
    EXPECT_EQ(p->group->state().proposals.size(), 1u);
  }
  // Now names alice's leaf while bob's key still signs. The membership key is shared by the whole
  // group, so the tag is valid and only the signature, checked against leaf 0's key, shows that
  // the sender is wrong.
  framed.sender = MemberSender{0};
  auto forged = sign_content(WireFormat::PublicMessage, framed, bob_.group->state().context, bob_.signature_key).value();
  auto forged_message = make_public_message(forged, bob_.group->state().context, bob_.group->state().secrets.membership_key.view()).value();
  EXPECT_EQ(carol_.group->process({kProtocolVersion, forged_message}).error().kind, MlsError::Kind::InvalidSignature);
}

// Leaf 2^31 + j doubles onto leaf j's node: every index past the tree is refused where it
// enters, or Remove{2^31} from bob would remove alice while the others report leaf 2^31 gone.
TEST_F(GroupTest, LeafIndexesPastTheTreeAreRefused) {
  // A leaf's node index is twice its leaf index. In 32 bits, 2 * (2^31 + 1) = 2^32 + 2 wraps to 2,
  // which is also the node of leaf 1.
  constexpr std::uint32_t kAlias = 1u << 31;
  using K = MlsError::Kind;
  // The first three values alias leaves 0, 1 and 2, that is alice, bob and carol; the last is the
  // largest index there can be.
  for (const std::uint32_t removed : {kAlias, kAlias + 1, kAlias + 2, UINT32_MAX}) {
    const std::uint32_t leaves[] = {removed};
    auto result = bob_.group->remove_members(leaves, random_);
    ASSERT_FALSE(result) << removed;
    EXPECT_EQ(result.error().kind, K::InvalidCommit) << removed << ": " << result.error().text();
  }

  const auto& context = bob_.group->state().context;
  // Signs with bob's key whatever sender is named. For sender 2^31 + 1 the doubled index lands on
  // bob's own node, so his signature would verify there, and the range check on the sender has to
  // refuse the message.
  auto proposal_from = [&](std::uint32_t sender, Proposal proposal) {
    FramedContent framed{gid("gruppo"), bob_.group->epoch(), MemberSender{sender}, {}, ProposalContent{std::move(proposal)}};
    auto content = sign_content(WireFormat::PublicMessage, framed, context, bob_.signature_key).value();
    return MlsMessage{kProtocolVersion,
                      make_public_message(content, context, bob_.group->state().secrets.membership_key.view()).value()};
  };
  struct Case {
    const char* name;
    MlsMessage message;
    K kind;
  };
  const Case cases[] = {
      {"a proposal to remove a leaf past the tree", proposal_from(1, Remove{kAlias}), K::InvalidCommit},
      {"a sender past the tree, signed by the leaf it aliases", proposal_from(kAlias + 1, Remove{2}), K::InvalidSender},
  };
  for (const auto& c : cases) {
    for (auto* p : {&alice_, &carol_}) {
      auto processed = p->group->process(c.message);
      ASSERT_FALSE(processed) << c.name;
      EXPECT_EQ(processed.error().kind, c.kind) << c.name << ": " << processed.error().text();
      // A refused proposal must not be kept either, or a later commit could take it up.
      EXPECT_TRUE(p->group->state().proposals.empty()) << c.name;
    }
  }

  // A stored state is read back only with its indexes inside its tree.
  struct Stored {
    const char* name;
    // A plain function pointer, so the lambdas may capture nothing; kAlias can still be used in
    // them because it is a compile-time constant.
    void (*damage)(GroupState&);
  };
  const Stored stored[] = {
      {"own leaf", [](GroupState& s) { s.keys.own_leaf = kAlias + 1; }},
      {"proposal sender", [](GroupState& s) { s.proposals.push_back({{}, Remove{2}, kAlias}); }},
      {"proposed removal", [](GroupState& s) { s.proposals.push_back({{}, Remove{kAlias}, 0}); }},
  };
  for (const auto& c : stored) {
    GroupState state = bob_.group->state();
    c.damage(state);
    // The tree is encoded apart from the rest of the state and handed back when decoding, which
    // gives the decoder the bounds for the stored indexes. Encoding accepts the damaged state; the
    // refusal comes on reading.
    const auto tree = encode_group_tree(state).value();
    EXPECT_FALSE(decode_group_state(encode_group_state(state).value(), tree)) << c.name;
  }
}

TEST_F(GroupTest, StoredStatesWithAPaddingPastItsLimitAreRefused) {
  // The limit itself is allowed: the largest size reads back and one more is refused.
  for (const std::size_t padding : {GroupConfig::kMaxPaddingSize, GroupConfig::kMaxPaddingSize + 1}) {
    GroupState state = bob_.group->state();
    state.config.padding_size = padding;
    const auto tree = encode_group_tree(state).value();
    EXPECT_EQ(decode_group_state(encode_group_state(state).value(), tree).has_value(),
              padding == GroupConfig::kMaxPaddingSize)
        << padding;
  }
}

TEST(KeyPackages, ChecksCatchDamage) {
  SeededRandom random(3);
  Person dave("dave", random);
  const auto kp = dave.key_package(random, true);
  EXPECT_TRUE(is_last_resort(kp));
  const auto lifetime = std::get<KeyPackageSource>(kp.leaf_node.source).lifetime;
  // The span is 84 days plus one hour: 84 * 24 * 3600 = 7257600 seconds and 3600 more, 7261200 in
  // all.
  EXPECT_EQ(lifetime.not_after - lifetime.not_before, 3600u + 84u * 24 * 3600);
  const auto now = lifetime.not_before + 3600;
  EXPECT_TRUE(validate_key_package(kp, now));
  EXPECT_FALSE(validate_key_package(kp, lifetime.not_after + 1));
  struct Case {
    const char* name;
    // Edits a copy of the valid KeyPackage without signing it again.
    void (*tamper)(KeyPackage&);
  };
  const Case cases[] = {
      {"suite", [](KeyPackage& k) { k.cipher_suite = 2; }},
      {"signature", [](KeyPackage& k) { k.signature[0] ^= 1; }},
      {"leaf signature", [](KeyPackage& k) { k.leaf_node.signature[0] ^= 1; }},
      {"init key is the leaf key", [](KeyPackage& k) { k.init_key = k.leaf_node.encryption_key; }},
      {"lifetime changed after signing", [](KeyPackage& k) { std::get<KeyPackageSource>(k.leaf_node.source).lifetime.not_after += 1; }},
  };
  for (const auto& c : cases) {
    auto damaged = kp;
    c.tamper(damaged);
    EXPECT_FALSE(validate_key_package(damaged, now)) << c.name;
  }
  // A group that requires an extension takes no member whose leaf lacks it.
  RequiredCapabilities required{{0xff01}, {}, {}};
  const std::vector<Extension> group_extensions{{extension_type::kRequiredCapabilities, tls::encode(required).value()}};
  EXPECT_FALSE(check_required_capabilities(kp.leaf_node, group_extensions));
  // The same leaf with the one missing extension listed, to show that nothing else stood in the
  // way. It is not signed again, as this check looks at capabilities and not at signatures.
  auto capable = kp.leaf_node;
  capable.capabilities.extensions.push_back(0xff01);
  EXPECT_TRUE(check_required_capabilities(capable, group_extensions));
}

TEST(Storage, GroupIdsReadBackFromKeys) {
  const Bytes id{0, 1, 0xfe, 0xff};
  EXPECT_EQ(group_id_of_key(group_key(storage_label::kGroupState, id)), id);
  // An empty id is a valid result and differs from no id at all, which is what the malformed keys
  // below give.
  EXPECT_EQ(group_id_of_key(group_key(storage_label::kRatchetTree, Bytes{})), Bytes{});
  EXPECT_EQ(group_id_of_key(group_key(storage_label::kInactive, id)), id);
  struct Case {
    const char* key;
  };
  // In turn: a label that is not a group's, no id, a number too large for a byte, a list cut short
  // and an entry that is no number.
  const Case loose[] = {{"key_package[1,2]"}, {"group_state"}, {"group_state[1,256]"}, {"group_state[1,"}, {"group_state[x]"}};
  for (const auto& c : loose) EXPECT_FALSE(group_id_of_key(as_bytes(c.key))) << c.key;
  auto with_suffix = group_key(storage_label::kGroupState, id);
  // Bytes after the closing bracket are ignored, so a group's key with a suffix still gives its
  // id.
  with_suffix.push_back('!');
  EXPECT_EQ(group_id_of_key(with_suffix), id);
}

TEST(Storage, EntriesAndTheirSerialisedForm) {
  // What the storage keeps holds private keys: it is encoded straight into wiped storage.
  using Encoded = std::expected<SecretBytes, MlsError>;
  // Compile-time checks: if either encoder returned plain Bytes, private keys would be left in
  // memory that is not wiped, and this test would no longer build.
  static_assert(std::is_same_v<decltype(encode_group_state(std::declval<const GroupState&>())), Encoded>);
  static_assert(std::is_same_v<decltype(tls::encode_secret(std::declval<const KeyPackageBundle&>())), Encoded>);
  Storage storage;
  const Bytes id{9, 9};
  storage.put(group_key(storage_label::kGroupState, id), SecretBytes{1, 2, 3});
  storage.put(group_key(storage_label::kRatchetTree, id), SecretBytes{4});
  // Belongs to no group, so it has to survive erase_group below, which takes both entries of the
  // id.
  storage.put(key_package_key(Bytes(32, 7)), SecretBytes{5, 6});
  EXPECT_EQ(storage.get(group_key(storage_label::kGroupState, id)), (SecretBytes{1, 2, 3}));

  const auto serialised = storage.serialize().value();
  EXPECT_EQ(Storage::deserialize(serialised).value(), storage.entries());
  // One byte short, so the last entry is incomplete and the whole input is refused.
  auto truncated = Bytes(serialised.begin(), serialised.end() - 1);
  EXPECT_FALSE(Storage::deserialize(truncated));

  storage.erase_group(id);
  ASSERT_EQ(storage.entries().size(), 1u);
  EXPECT_EQ(storage.entries().begin()->first, key_package_key(Bytes(32, 7)));
  EXPECT_EQ(MlsGroup::load(storage, id).error().kind, MlsError::Kind::WrongGroup);
}

// Serialises the storage, seals it, opens it and loads the group back from it.
void round_trip(Person& p) {
  ASSERT_TRUE(p.group->save(p.storage));
  const Key32 key{7};
  const Nonce12 nonce{};
  const auto sealed = crypto::aead_seal(key, nonce, {}, p.storage.serialize().value());
  const auto opened = crypto::aead_open(key, nonce, {}, sealed).value();
  Storage restored(Storage::deserialize(opened).value());
  auto loaded = MlsGroup::load(restored, p.group->group_id());
  ASSERT_TRUE(loaded) << loaded.error().text();
  // Compared in encoded form before the restored group replaces the old one, so a field lost on
  // the way through storage fails here if the encoding covers it.
  EXPECT_EQ(encode_group_state(loaded->state()).value(), encode_group_state(p.group->state()).value());
  p.group = std::move(*loaded);
  // The storage is replaced as well, so later steps build on what was read back.
  p.storage.replace(restored.entries());
}

TEST_F(GroupTest, ARemovedMemberStaysInactiveAcrossASave) {
  const std::uint32_t removed[] = {1};
  auto remove = alice_.group->remove_members(removed, random_).value();
  ASSERT_TRUE(alice_.group->merge(std::move(remove.staged)));
  auto processed = bob_.group->process(remove.commit);
  ASSERT_TRUE(processed) << processed.error().text();
  auto& staged = std::get<StagedCommit>(*processed);
  ASSERT_TRUE(staged.self_removed);
  const auto epoch = bob_.group->epoch();
  // Unlike deliver, which drops the group, this merges the commit that removes bob. The group is
  // kept but marked inactive, and it stays in its old epoch because he has no secrets for the next
  // one.
  ASSERT_TRUE(bob_.group->merge(std::move(staged)));
  EXPECT_TRUE(bob_.group->inactive());
  EXPECT_EQ(bob_.group->epoch(), epoch);
  round_trip(bob_);
  ASSERT_FALSE(HasFailure());
  EXPECT_TRUE(bob_.group->inactive());
  EXPECT_FALSE(alice_.group->inactive());

  const auto evicted = MlsError::Kind::UseAfterEviction;
  // Sent by alice in the epoch after the removal. Bob's inactive mark is what must answer, for
  // this message and for each of his own attempts below.
  const auto later = alice_.group->encrypt_application(gid("dopo"), {}, random_).value();
  EXPECT_EQ(bob_.group->process(later).error().kind, evicted);
  EXPECT_EQ(bob_.group->encrypt_application(gid("io"), {}, random_).error().kind, evicted);
  EXPECT_EQ(bob_.group->update_own_leaf(random_).error().kind, evicted);
  EXPECT_EQ(bob_.group->process(remove.commit).error().kind, evicted);

  // Forgetting the group takes the mark with it.
  MlsGroup::forget(bob_.storage, bob_.group->group_id());
  // The inactive mark is stored under a group key too, so a mark left behind would still give an
  // id here.
  const auto left = bob_.storage.entries();
  EXPECT_TRUE(std::ranges::none_of(left, [](const auto& e) { return group_id_of_key(e.first).has_value(); }));
}

// Runs the jobs backwards across four threads: an order no sequential run has.
class ScatteredJobs final : public JobRunner {
 public:
  // Thread t takes the indexes k with k % 4 == t, so each job runs exactly once. With 11 jobs,
  // thread 0 runs 8, 4, 0 and thread 3 runs 7, 3. All threads are joined before the return, since
  // the caller uses the results at once and the lambdas refer to its arguments.
  void run(std::size_t count, const std::function<void(std::size_t)>& job) override {
    constexpr std::size_t kThreads = 4;
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < kThreads; ++t) {
      // t is captured by value because the loop changes it while the threads are already running.
      threads.emplace_back([&, t] {
        for (std::size_t k = count; k-- > 0;) {
          if (k % kThreads == t) job(k);
        }
      });
    }
    for (auto& thread : threads) thread.join();
    // Written after the joins, so only the calling thread touches it.
    runs.push_back(count);
  }
  std::vector<std::size_t> runs;
};

// Twelve members added without a path: the committer's copath resolves to several leaves, so
// most path secrets are sealed more than once.
TEST(CommitSeals, RunAtOnceTheyGiveTheBytesOfSealsRunInTurn) {
  SeededRandom random(21);
  Person owner("owner", random);
  Person member("member", random);
  owner.group = MlsGroup::create(gid("dodici"), credential_of("owner"), owner.signature_key, {}, {}, {}, random).value();
  std::vector<KeyPackage> kps{member.key_package(random)};
  for (int i = 0; i < 10; ++i) {
    // Lives for one round only; its private keys are dropped, as this member never has to read
    // anything.
    Person someone(fmt::format("membro{}", i), random);
    kps.push_back(someone.key_package(random));
  }
  auto added = owner.group->add_members(kps, std::nullopt, random).value();
  ASSERT_TRUE(owner.group->merge(std::move(added.staged)));
  member.group = MlsGroup::join_from_storage(member.storage, std::get<Welcome>(added.welcome->message), member.signature_key).value();

  // Nothing is merged between the two updates, so both start from the same group state. With equal
  // seeds as well, the way the jobs are run is the only difference left.
  SeededRandom in_turn_random(22);
  const auto in_turn = owner.group->update_own_leaf(in_turn_random).value();
  ScatteredJobs scattered;
  owner.group->use_jobs(scattered);
  SeededRandom at_once_random(22);
  auto at_once = owner.group->update_own_leaf(at_once_random).value();

  EXPECT_EQ(scattered.runs, (std::vector<std::size_t>{11, 11}))
      << "the ephemeral keys, then the seals: one for each member but the committer";
  EXPECT_EQ(tls::encode(at_once.commit).value(), tls::encode(in_turn.commit).value());
  // The next bytes agree only if both updates drew equally much, which equal commits alone would
  // not prove.
  EXPECT_EQ(at_once_random.array<8>(), in_turn_random.array<8>()) << "the same randomness drawn";
  deliver(at_once, owner, {&member});
}

// A hundred members, grown in batches; then adds, removes and updates in turn. The creator
// and two members who joined follow every commit, each one restored from its sealed
// storage before each step. The other members exist only as KeyPackages.
TEST(LargeGroup, StaysConsistentAcrossSealedStorage) {
  SeededRandom random(5);
  Person owner("owner", random);
  owner.group = MlsGroup::create(gid("cento"), credential_of("owner"), owner.signature_key, {}, {}, {}, random).value();
  // A deque does not move its elements when it grows at the end, so pointers to them, such as
  // those in followers, stay valid.
  std::deque<Person> joiners;
  joiners.emplace_back("primo", random);
  joiners.emplace_back("secondo", random);
  std::vector<Person*> followers;

  std::uint32_t next_name = 0;
  auto fresh_key_package = [&](RandomSource& r) {
    Person someone(fmt::format("membro{}", next_name++), r);
    return someone.key_package(r);
  };
  // Lists the members that deliver must hand the commit to; the committer is left out because it
  // merges its own staged commit.
  auto everyone_but = [&](Person* committer) {
    std::vector<Person*> out;
    if (committer != &owner) out.push_back(&owner);
    for (auto* f : followers) {
      if (f != committer) out.push_back(f);
    }
    return out;
  };

  // Growth: the two joiners first, then batches of plain KeyPackages.
  {
    const KeyPackage kps[] = {joiners[0].key_package(random), joiners[1].key_package(random)};
    auto result = owner.group->add_members(kps, std::nullopt, random).value();
    ASSERT_TRUE(owner.group->merge(std::move(result.staged)));
    for (auto& j : joiners) {
      j.group = MlsGroup::join_from_storage(j.storage, std::get<Welcome>(result.welcome->message), j.signature_key).value();
      followers.push_back(&j);
    }
  }
  // Three members are in already, so 97 are missing: six batches of 14 bring the group to 87 and a
  // last one of 13 to 100. The second condition of the inner loop cuts that last batch short.
  while (owner.group->members().size() < 100) {
    std::vector<KeyPackage> batch;
    while (batch.size() < 14 && owner.group->members().size() + batch.size() < 100) batch.push_back(fresh_key_package(random));
    auto result = owner.group->add_members(batch, std::nullopt, random).value();
    deliver(result, owner, everyone_but(&owner));
    ASSERT_FALSE(HasFailure());
  }
  ASSERT_EQ(owner.group->members().size(), 100u);

  for (int step = 0; step < 6; ++step) {
    round_trip(owner);
    for (auto* f : followers) round_trip(*f);
    ASSERT_FALSE(HasFailure());
    // Even steps are the owner's; steps 1, 3 and 5 go to followers 0, 1 and 0. With the kind of
    // commit changing by step % 3, the owner adds, updates and removes in steps 0, 2 and 4, and
    // the followers remove, add and update in steps 1, 3 and 5.
    Person* committer = step % 2 == 0 ? &owner : followers[static_cast<std::size_t>(step / 2) % followers.size()];
    CommitResult result;
    switch (step % 3) {
      case 0: {
        const KeyPackage kps[] = {fresh_key_package(random)};
        result = committer->group->add_members(kps, std::nullopt, random).value();
        break;
      }
      case 1: {
        // The highest leaf that is none of the followers.
        std::uint32_t target = 0;
        for (const auto& m : committer->group->members()) {
          // Leaves 0 to 2 are the owner and the two joiners, whose groups the test still needs.
          // With about a hundred members a higher leaf is always found, so target does not stay 0.
          if (m.leaf_index > 2) target = m.leaf_index;
        }
        const std::uint32_t leaves[] = {target};
        result = committer->group->remove_members(leaves, random).value();
        break;
      }
      default: result = committer->group->update_own_leaf(random).value(); break;
    }
    deliver(result, *committer, everyone_but(committer));
    ASSERT_FALSE(HasFailure()) << "step " << step;
    for (auto* f : followers) {
      // The whole public tree and the context are compared, which would show a difference in a
      // leaf or node directly and not only through the derived authenticator.
      EXPECT_EQ(f->group->state().tree, owner.group->state().tree) << "step " << step;
      EXPECT_EQ(f->group->state().context, owner.group->state().context) << "step " << step;
    }
  }
}

}  // namespace
}  // namespace qv::mls
