/*
 * Exercises the commits that change a group: adding people from key packages and renewing one's
 * own leaf. Both calls apply the commit to the caller's group at once and return the message for
 * the others, who must process it and then merge the staged result to reach the same epoch. The
 * tests therefore compare epochs and epoch authenticators between anna's handle and bruno's. They
 * also check that a refused addition leaves the epoch where it was.
 */
#include "gruppi/mls/commit.hpp"

#include <gtest/gtest.h>

#include "prova_mls.hpp"
#include "gruppi/mls/diritti.hpp"
#include "gruppi/mls/ingresso.hpp"
#include "gruppi/mls/pacchetti.hpp"
#include "qv/mls/framing.hpp"

namespace qv::client::gruppi::mls {
namespace {

using prova::kHasRecord;

// anna made the group; bruno, no administrator, is in it.
struct Commits : ::testing::Test {
  std::unique_ptr<Participant> anna = prova::participant("anna");
  std::unique_ptr<Participant> bruno = prova::participant("bruno");
  std::optional<GroupHandle> owner;
  std::optional<GroupHandle> member;

  // Can be called more than once in a test: emplace replaces both handles with those of a new
  // group, while the participants and their storage remain. The group is at epoch 0 when created
  // and at epoch 1 once bruno has been added.
  void start(bool only_admins_add) {
    owner.emplace(create_mls_group(*anna, only_admins_add).value());
    auto added = add_members_from_key_packages(*owner, *anna, {new_key_package_message(*bruno).value()});
    ASSERT_TRUE(added) << added.error().text();
    member.emplace(std::move(join_group_from_welcome(*bruno, added->welcome, true, kHasRecord).value().handle));
  }
};

TEST_F(Commits, OnlyAdministratorsAddOtherPeople) {
  // Bruno is the one adding in both passes, so the setting alone decides the outcome.
  for (const bool only_admins : {false, true}) {
    start(only_admins);
    const auto epoch = member->group.epoch();
    auto carla = prova::participant("carla");
    const auto others = add_members_from_key_packages(*member, *bruno, {new_key_package_message(*carla).value()});
    EXPECT_EQ(others.has_value(), !only_admins) << only_admins;
    if (only_admins) {
      EXPECT_EQ(others.error().text(), "in questo gruppo aggiunge persone solo chi lo amministra");
      // The refusal has to come before any commit is applied, or bruno would move to an epoch that
      // nobody else can follow.
      EXPECT_EQ(member->group.epoch(), epoch);
    }
  }
  // Another device of bruno's own account may come in.
  auto second = prova::participant("bruno", bruno->identity().address);
  // The group is the one from the loop's last pass, where only administrators add. It is the
  // address shared with bruno's identity that lets this device in, not the group's setting.
  auto own = add_members_from_key_packages(*member, *bruno, {new_key_package_message(*second).value()});
  ASSERT_TRUE(own) << own.error().text();
  EXPECT_TRUE(std::holds_alternative<qv::mls::Welcome>(qv::mls::decode_mls_message(own->welcome)->message));
}

TEST_F(Commits, AddingMovesTheGroupOnAndDropsPendingProposals) {
  start(false);
  auto carla = prova::participant("carla");
  const auto epoch = owner->group.epoch();
  auto added = add_members_from_key_packages(*owner, *anna, {new_key_package_message(*carla).value()});
  ASSERT_TRUE(added);
  EXPECT_EQ(owner->group.epoch(), epoch + 1);
  EXPECT_EQ(group_members(*owner).size(), 3u);
  // Loads the group from anna's storage instead of looking at the live handle, which proves that
  // the new epoch was saved and not just held in memory.
  EXPECT_EQ(mls_group_load(*anna, owner->group.group_id()).value()->group.epoch(), epoch + 1);

  // The others follow the commit.
  auto staged = member->group.process(qv::mls::decode_mls_message(added->commit).value());
  ASSERT_TRUE(staged) << staged.error().text();
  ASSERT_TRUE(member->group.merge(std::get<qv::mls::StagedCommit>(std::move(*staged))));
  // Equal epoch numbers would not be enough, since two diverging commits can both reach the same
  // number. The authenticator is derived from the epoch's secrets, so it matches only if both
  // sides hold the same state.
  EXPECT_TRUE(std::ranges::equal(member->group.epoch_authenticator(), owner->group.epoch_authenticator()));

  // An empty list is an error, not an empty commit, and the epoch stays put.
  EXPECT_EQ(add_members_from_key_packages(*owner, *anna, {}).error().kind, GroupLayerError::Kind::Mls);
  EXPECT_EQ(owner->group.epoch(), epoch + 1);
}

TEST_F(Commits, ABadKeyPackageStopsTheWholeAddition) {
  start(false);
  auto carla = prova::participant("carla");
  auto dario = prova::participant("dario");
  const auto epoch = owner->group.epoch();
  // The unreadable package sits between two good ones, so neither the one already read nor the one
  // after it may be added on its own.
  auto out = add_members_from_key_packages(
      *owner, *anna, {new_key_package_message(*carla).value(), to_bytes("x"),
                      new_key_package_message(*dario).value()});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind, GroupLayerError::Kind::Serializzazione);
  EXPECT_EQ(owner->group.epoch(), epoch);
}

TEST_F(Commits, SelfUpdate) {
  start(false);
  // A copy, taken before the update so that it still holds the old key. The group's creator
  // occupies the first leaf, hence index 0.
  const auto key = owner->group.members()[0].leaf->encryption_key;
  auto commit = commit_self_update(*owner, *anna);
  ASSERT_TRUE(commit) << commit.error().text();
  // Creation gives epoch 0, bruno's addition 1 and this update 2.
  EXPECT_EQ(owner->group.epoch(), 2u);
  EXPECT_EQ(group_members(*owner).size(), 2u);
  EXPECT_NE(owner->group.members()[0].leaf->encryption_key, key);
  auto staged = member->group.process(qv::mls::decode_mls_message(*commit).value());
  ASSERT_TRUE(staged) << staged.error().text();
}

}  // namespace
}  // namespace qv::client::gruppi::mls
