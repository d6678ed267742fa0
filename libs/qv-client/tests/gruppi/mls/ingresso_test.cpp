/*
 * Runs the joining side of a group: one participant adds another, and the encoded Welcome goes to
 * join_group_from_welcome under different stored states. The invite helper merges and saves the
 * owner's side first, so both ends can be compared at the same epoch. The tests pin when a Welcome
 * is refused, when it may replace a group already stored, and that a refusal leaves the storage as
 * it was.
 */
#include "gruppi/mls/ingresso.hpp"

#include <gtest/gtest.h>

#include "prova_mls.hpp"
#include "gruppi/mls/pacchetti.hpp"
#include "qv/mls/framing.hpp"
#include "qv/mls/key_package.hpp"
#include "gruppi/mls/membro.hpp"
#include "qv/mls/tls.hpp"

namespace qv::client::gruppi::mls {
namespace {

using prova::kHasRecord;
// Answers true for any group id, which makes a stored MLS state count as stale.
const NoGroupRecord kNoRecord = [](ByteView) { return true; };

// Both messages of one add, encoded. The commit serves here as a well-formed message that is not a
// Welcome.
struct Invito {
  Bytes welcome;
  Bytes commit;
};

// `owner` adds `joiner` from a KeyPackage just made, ordinary or last-resort.
Invito invite(GroupHandle& owner, Participant& owner_p, Participant& joiner, bool last_resort = false) {
  qv::mls::KeyPackage kp;
  if (last_resort) {
    const auto message = fallback_key_package_message(joiner, 0, true).value().value();
    kp = std::get<qv::mls::KeyPackage>(qv::mls::decode_mls_message(message).value().message);
  } else {
    kp = new_key_package(joiner).value();
  }
  const qv::mls::KeyPackage kps[] = {kp};
  auto result = owner.group.add_members(kps, std::nullopt).value();
  // Only the staged part is moved out; the Welcome and the commit stay in the result and are
  // encoded below. Merging comes before saving so that the stored group is the one with the new
  // member.
  EXPECT_TRUE(owner.group.merge(std::move(result.staged)));
  EXPECT_TRUE(save_group(owner_p, owner));
  return {qv::mls::tls::encode(*result.welcome).value(), qv::mls::tls::encode(result.commit).value()};
}

struct Joining : ::testing::Test {
  std::unique_ptr<Participant> anna = prova::participant("anna");
  std::unique_ptr<Participant> bruno = prova::participant("bruno");
  GroupHandle group = create_mls_group(*anna, false).value();
};

TEST_F(Joining, AFreshWelcome) {
  const auto invito = invite(group, *anna, *bruno);
  auto joined = join_group_from_welcome(*bruno, invito.welcome, true, kHasRecord);
  ASSERT_TRUE(joined) << joined.error().text();
  EXPECT_FALSE(joined->replaced);
  EXPECT_EQ(joined->handle.inviter, anna->identity());
  EXPECT_EQ(joined->handle.group.epoch(), 1u);
  // Equal authenticators show that both sides derived the same secrets for the epoch, which equal
  // epoch numbers alone would not.
  EXPECT_TRUE(std::ranges::equal(joined->handle.group.epoch_authenticator(), group.group.epoch_authenticator()));
  EXPECT_TRUE(mls_group_load(*bruno, group.group.group_id()).value());
  EXPECT_TRUE(tree_has_device(joined->handle.group, bruno->identity().device));
}

TEST_F(Joining, NotAWelcome) {
  const auto invito = invite(group, *anna, *bruno);
  // A readable message of the wrong kind gets a text of its own, while bytes that cannot be
  // decoded fail earlier with the same error kind.
  EXPECT_EQ(join_group_from_welcome(*bruno, invito.commit, true, kHasRecord).error().text(),
            "errore di serializzazione: atteso un Welcome");
  const auto garbage = join_group_from_welcome(*bruno, as_bytes("x"), true, kHasRecord);
  EXPECT_EQ(garbage.error().kind, GroupLayerError::Kind::Serializzazione);
  // A Welcome for someone else uses none of this participant's KeyPackages.
  auto carla = prova::participant("carla");
  EXPECT_EQ(join_group_from_welcome(*carla, invito.welcome, true, kHasRecord).error().kind, GroupLayerError::Kind::Mls);
}

TEST_F(Joining, AWelcomeDeliveredTwiceIsRefusedAndCostsNoKeyPackage) {
  for (const bool last_resort : {false, true}) {
    // A new joiner each round starts with a storage of its own. The group carries over, so the
    // second round adds a third member.
    auto joiner = prova::participant("bruno");
    const auto invito = invite(group, *anna, *joiner, last_resort);
    ASSERT_TRUE(join_group_from_welcome(*joiner, invito.welcome, true, kHasRecord));
    const auto before = joiner->storage().entries();
    auto again = join_group_from_welcome(*joiner, invito.welcome, true, kHasRecord);
    ASSERT_FALSE(again);
    // The first join uses up an ordinary KeyPackage, so the second attempt already fails in MLS. A
    // last-resort one remains usable, so that attempt gets as far as the check for a group already
    // joined.
    if (last_resort) {
      EXPECT_EQ(again.error().text(),
                "errore di serializzazione: un invito per un gruppo di cui si fa gia parte: non si entra due volte");
    } else {
      EXPECT_EQ(again.error().kind, GroupLayerError::Kind::Mls);
    }
    EXPECT_EQ(joiner->storage().entries(), before) << last_resort;
  }
}

TEST_F(Joining, AStaleStateIsReplacedOnlyWhenAllowedAndStale) {
  auto fallback = invite(group, *anna, *bruno, true);
  ASSERT_TRUE(join_group_from_welcome(*bruno, fallback.welcome, true, kHasRecord));
  // Without a group record the stored state is stale.
  const auto kept = bruno->storage().entries();
  // The state is stale, but the third argument forbids replacing it, so the join fails and the
  // storage must not change.
  EXPECT_FALSE(join_group_from_welcome(*bruno, fallback.welcome, false, kNoRecord));
  EXPECT_EQ(bruno->storage().entries(), kept);
  // The same Welcome still opens, because a last-resort KeyPackage outlives the first join and the
  // refusal.
  auto replaced = join_group_from_welcome(*bruno, fallback.welcome, true, kNoRecord);
  ASSERT_TRUE(replaced) << replaced.error().text();
  EXPECT_TRUE(replaced->replaced);
}

TEST_F(Joining, AStoredGroupWithoutThisDeviceIsReplaced) {
  // This participant holds the group as it was before it was added: no leaf of its own.
  ASSERT_TRUE(save_group(*bruno, group));
  const auto invito = invite(group, *anna, *bruno, true);
  // The group record exists, yet the state is replaced: a stored tree with no leaf for this device
  // is of no use to it.
  auto joined = join_group_from_welcome(*bruno, invito.welcome, true, kHasRecord);
  ASSERT_TRUE(joined) << joined.error().text();
  EXPECT_TRUE(joined->replaced);
  EXPECT_EQ(joined->handle.group.own_leaf(), 1u);
}

TEST_F(Joining, AnInviterWithAnUnreadableCredentialIsAPlaceholder) {
  // Built directly instead of through create_mls_group, so that the creator's leaf can carry a
  // credential that is no member record.
  auto odd = qv::mls::MlsGroup::create({}, qv::mls::BasicCredential{to_bytes("non json")},
                                       anna->signer().private_key, {}, {}, group_config())
                 .value();
  GroupHandle handle(std::move(odd));
  const auto invito = invite(handle, *anna, *bruno);
  auto joined = join_group_from_welcome(*bruno, invito.welcome, true, kHasRecord);
  ASSERT_TRUE(joined) << joined.error().text();
  // The unreadable credential does not stop the join. The inviter is derived from the credential
  // bytes and the signature key of the leaf.
  EXPECT_EQ(*joined->handle.inviter,
            member_from_credential_or_placeholder(as_bytes("non json"), anna->signer().public_key));
}

}  // namespace
}  // namespace qv::client::gruppi::mls
