/*
 * Checks how the rows of a group's members, one per device, are folded into people, and who may be
 * removed. The tests share kRows, where a leaf is an index into the table. my_group_address turns
 * the user's leaf into an address, and group_people uses both to mark the user's own rows.
 */
#include <gtest/gtest.h>

#include "qv/regole/persone/uscita_gruppo.hpp"

namespace qv::regole {
namespace {

RigaMembro row(std::string id, std::string label, std::string account, bool archive = false) {
  return {std::move(id), std::move(label), std::move(account), archive};
}

using Rows = std::vector<std::size_t>;
using Labels = std::vector<std::string>;

// Anna has two devices, the user (account "me") has three, one of them this one at leaf 4.
const std::vector<RigaMembro> kRows = {
    row("d0", "pc", "anna"),     row("d1", "telefono", "anna"), row("d2", "archivio", "anna", true),
    row("d3", "solo", ""),       row("d4", "questo", "me"),     row("d5", "tablet", "me"),
    row("d6", "tablet", "me"),   row("d7", "archivio", "anna", true),
};

TEST(GroupPeople, FoldsDevicesIntoPeople) {
  auto address = my_group_address(kRows, 4);
  EXPECT_EQ(address, "realm:PUBLIC/aci:me");
  auto people = group_people(kRows, 4, address, false);
  ASSERT_EQ(people.size(), 4u);
  // The user comes first, the others in order of their first row. Both tablets give one label, and
  // this device's own "questo" is left out.
  EXPECT_EQ(people[0], (GroupPerson{Rows{4, 5, 6}, Labels{"tablet"}, true, false}));
  EXPECT_EQ(people[1], (GroupPerson{Rows{0, 1}, Labels{}, false, false}));
  // Archive rows form an entry apart from the same account's devices, and a row without an account
  // stands alone.
  EXPECT_EQ(people[2], (GroupPerson{Rows{2, 7}, Labels{}, false, false}));
  EXPECT_EQ(people[3], (GroupPerson{Rows{3}, Labels{}, false, false}));
}

TEST(GroupPeople, AnAdminMayRemoveEveryoneElse) {
  auto people = group_people(kRows, 4, my_group_address(kRows, 4), true);
  EXPECT_FALSE(people[0].removable);
  EXPECT_TRUE(people[1].removable);
  // Someone else's labels are filled in only when an admin may remove them; archive rows give
  // none.
  EXPECT_EQ(people[1].labels_to_put_back, (Labels{"pc", "telefono"}));
  EXPECT_TRUE(people[2].removable);
  EXPECT_TRUE(people[2].labels_to_put_back.empty());
  EXPECT_TRUE(people[3].removable);
}

TEST(GroupPeople, WithoutALeafNoRowIsMine) {
  EXPECT_EQ(my_group_address(kRows, std::nullopt), "");
  // No address comes from a leaf past the eight rows, an archive row or a row without an account.
  EXPECT_EQ(my_group_address(kRows, 99), "");
  EXPECT_EQ(my_group_address(kRows, 2), "");
  EXPECT_EQ(my_group_address(kRows, 3), "");
  // The empty address must not match row 3, whose account is empty too.
  auto people = group_people(kRows, std::nullopt, "", true);
  for (const auto& person : people) {
    EXPECT_FALSE(person.is_me);
    EXPECT_TRUE(person.removable);
  }
  EXPECT_FALSE(is_my_row(0, std::nullopt));
  EXPECT_TRUE(is_my_row(4, 4));
}

}  // namespace
}  // namespace qv::regole
