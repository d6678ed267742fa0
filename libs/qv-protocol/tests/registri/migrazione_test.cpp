/*
 * Checks the walk that joins a migration map, from address text to a due time, with a list of
 * contacts. drain runs an iterator to its end and gathers the address and username pairs it
 * yields. The tests then compare their order, the cut-off, the contacts that do not match, and the
 * state of the map afterwards.
 */
#include <gtest/gtest.h>

#include "qv/protocol/registri/migrazione.hpp"

namespace qv::protocol {
namespace {

// Stands in for a contact type: DueMigrationIter is a template, and these two fields supply the
// address to match and the username to yield.
struct Contatto {
  IdentityAddress address;
  std::string username;
};

IdentityAddress tenant(std::string_view realm, std::string_view aci) {
  return {RealmId::tenant(Uuid::parse(realm).value()), Uuid::parse(aci).value()};
}
IdentityAddress pubblico(std::string_view aci) { return {RealmId::public_realm(), Uuid::parse(aci).value()}; }

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The first empty item ends the loop. The iterator is built from the caller's map and contacts,
// which both outlive it here.
Pairs drain(const MappaMigrazione& map, std::uint64_t due, const std::vector<Contatto>& contacts) {
  DueMigrationIter<Contatto> iter(map, due, contacts);
  Pairs out;
  while (auto item = next_due_migration(iter)) out.push_back(*item);
  return out;
}

TEST(DueMigration, EmptyMapEndsAtOnce) { EXPECT_TRUE(drain({}, 100, {}).empty()); }

// The cut-off is inclusive: with 100 as the limit, times 0, 99 and 100 are yielded and 101 is not.
// An entry at 1 is due but has no contact, so it is skipped, while a contact with an empty
// username is still yielded. The order follows the address text in the map, not the contact list.
TEST(DueMigration, YieldsDueContactsInByteOrder) {
  auto digit_tenant = tenant("1aaaaaaa-0000-4000-8000-000000000000", "aaaaaaaa-0000-4000-8000-000000000001");
  auto letter_tenant = tenant("baaaaaaa-0000-4000-8000-000000000000", "aaaaaaaa-0000-4000-8000-000000000002");
  auto public_one = pubblico("aaaaaaaa-0000-4000-8000-000000000003");
  auto later = pubblico("aaaaaaaa-0000-4000-8000-000000000004");
  auto gone = pubblico("aaaaaaaa-0000-4000-8000-000000000005");

  std::vector<Contatto> contacts{{letter_tenant, "lettera"}, {public_one, ""}, {digit_tenant, "cifra"}, {later, "dopo"}};
  MappaMigrazione map{
      {address_to_text(letter_tenant), 100},
      {address_to_text(public_one), 99},
      {address_to_text(digit_tenant), 0},
      {address_to_text(later), 101},
      {address_to_text(gone), 1},
  };
  // The copy shows that draining leaves the map as it was; due entries are not removed.
  auto before = map;
  EXPECT_EQ(drain(map, 100, contacts), (Pairs{{address_to_text(digit_tenant), "cifra"},
                                               {address_to_text(public_one), ""},
                                               {address_to_text(letter_tenant), "lettera"}}));
  EXPECT_EQ(map, before);
}

// Two contacts share one address. The map entry yields once, with the username of the contact that
// comes first in the list.
TEST(DueMigration, FirstMatchingContactGivesTheUsername) {
  auto a = pubblico("aaaaaaaa-0000-4000-8000-000000000001");
  std::vector<Contatto> contacts{{a, "primo"}, {a, "secondo"}};
  MappaMigrazione map{{address_to_text(a), 5}};
  EXPECT_EQ(drain(map, 5, contacts), (Pairs{{address_to_text(a), "primo"}}));
}

}  // namespace
}  // namespace qv::protocol
