/*
 * Checks which leaves of an MLS group a list of identities matches and who may remove them, on a
 * group of five leaves. The fixture lets anna create the group and add four KeyPackages in one
 * call, then has bruno's first device join from the Welcome. The tests therefore hold two views of
 * one group, anna's handle and bruno's. A commit made on one view is not handed to the other, so
 * each keeps its own member count and epoch.
 */
#include "gruppi/mls/rimozione.hpp"

#include <gtest/gtest.h>

#include "prova_mls.hpp"
#include "gruppi/mls/commit.hpp"
#include "gruppi/mls/diritti.hpp"
#include "gruppi/mls/ingresso.hpp"
#include "gruppi/mls/pacchetti.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"

namespace qv::client::gruppi::mls {
namespace {

// anna administers; bruno's label is his account's placeholder, as on every device of his.
struct Removing : ::testing::Test {
  // Members are initialised in the order they are declared: the label is derived from this
  // address, the three devices of bruno take both, and the group needs anna.
  protocol::IdentityAddress bruno_address = prova::new_address();
  std::string bruno_label = protocol::placeholder_username_for_address(bruno_address);
  std::unique_ptr<Participant> anna = prova::participant("anna");
  std::unique_ptr<Participant> bruno = prova::participant(bruno_label, bruno_address);
  std::unique_ptr<Participant> bruno2 = prova::participant(bruno_label, bruno_address);
  std::unique_ptr<Participant> bruno3 = prova::participant(bruno_label, bruno_address);
  std::unique_ptr<Participant> carla = prova::participant("carla");
  GroupHandle group = create_mls_group(*anna, false).value();

  // Empty until SetUp has joined. The other added participants get a leaf in the tree but no view
  // of their own.
  std::optional<GroupHandle> bruno_view;

  // A failed ASSERT in here makes GoogleTest skip the test body, which is why the tests may
  // dereference bruno_view without a check.
  void SetUp() override {
    auto added = add_members_from_key_packages(group, *anna,
                                               {new_key_package_message(*bruno).value(),
                                                new_key_package_message(*bruno2).value(),
                                                new_key_package_message(*bruno3).value(),
                                                new_key_package_message(*carla).value()});
    ASSERT_TRUE(added);
    auto joined = join_group_from_welcome(*bruno, added->welcome, true, [](ByteView) { return false; });
    ASSERT_TRUE(joined) << joined.error().text();
    bruno_view.emplace(std::move(joined->handle));
  }
};

TEST_F(Removing, MatchingIgnoresTheLabelAndTheOwnLeaf) {
  auto relabelled = carla->identity();
  relabelled.label = "altro";
  // The same identity given twice yields one leaf, so a duplicate in the list does not become a
  // second removal.
  EXPECT_EQ(members_present(group, {relabelled, relabelled}).size(), 1u);
  // Device and role do count: changing either one alone, with the rest left equal, is enough to
  // match nothing.
  auto other_device = carla->identity();
  other_device.device = Uuid::random();
  EXPECT_TRUE(members_present(group, {other_device}).empty());
  auto archive = carla->identity();
  archive.role = protocol::MemberRole::Archive;
  EXPECT_TRUE(members_present(group, {archive}).empty());
  EXPECT_TRUE(members_present(group, {anna->identity()}).empty());
  // The own leaf is left out of the matches, so a list holding only anna ends up empty and is
  // refused as such.
  EXPECT_EQ(remove_members_checked(group, *anna, {anna->identity()}).error().text(),
            "errore di serializzazione: nessuna delle foglie da rimuovere e nell'albero (la propria non si toglie: si "
            "esce annunciandolo)");
}

TEST_F(Removing, WhoMayRemoveWhom) {
  auto& view = *bruno_view;
  // Bruno does not administer, and here his own leaf gives the permission error, not the
  // empty-list one that anna gets.
  EXPECT_EQ(remove_members_checked(view, *bruno, {bruno->identity()}).error().kind,
            GroupLayerError::Kind::SoloAmministratoriTolgono);
  // One leaf of another person refuses the whole list: bruno2 alone would be allowed, yet all five
  // leaves are still there afterwards.
  EXPECT_EQ(remove_members_checked(view, *bruno, {bruno2->identity(), carla->identity()}).error().text(),
            "solo chi amministra il gruppo puo togliere qualcuno");
  EXPECT_EQ(group_members(view).size(), 5u);
  // Without administering, bruno may remove the other devices of his own account: 5 - 2 = 3.
  ASSERT_TRUE(remove_members_checked(view, *bruno, {bruno2->identity(), bruno3->identity()}));
  EXPECT_EQ(group_members(view).size(), 3u);

  // Anna's view has not seen bruno's commit and still counts five, so removing carla leaves four
  // and moves the epoch by one.
  const auto epoch = group.group.epoch();
  ASSERT_TRUE(remove_members_checked(group, *anna, {carla->identity()}));
  EXPECT_EQ(group.group.epoch(), epoch + 1);
  EXPECT_EQ(group_members(group).size(), 4u);
}

}  // namespace
}  // namespace qv::client::gruppi::mls
