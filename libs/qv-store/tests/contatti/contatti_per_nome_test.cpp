/*
 * Checks that looking contacts up by name gives the same contacts, in the same order, as listing
 * them all and filtering by that name. The first test takes one store through a chain of changes,
 * some made through a second connection or rolled back, and compares the two answers after each.
 * The second records the SQL that is run, to show that the lookup does not read the whole table.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "altro_scrittore.hpp"
#include "contatto_di_prova.hpp"
#include "magazzino_di_prova.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/contatti/contatti.hpp"

namespace qv::store::test {
namespace {

using protocol::Contact;

std::vector<protocol::IdentityAddress> addresses_of(const std::vector<Contact>& contacts) {
  std::vector<protocol::IdentityAddress> out;
  for (const auto& c : contacts) out.push_back(c.address);
  return out;
}

class ContattiPerNome : public OpenStoreTest {
 protected:
  void put(Store& store, std::uint8_t n, std::string name, std::int64_t added_at_ms) {
    auto c = contact_n(n);
    c.username = std::move(name);
    must(put_contact(store, c, added_at_ms));
  }
  void delete_row(std::uint8_t n) {
    auto stmt = must(s().connection().prepare("DELETE FROM contacts WHERE peer_idx = ?1"));
    stmt.bind(1, peer_idx_of(s(), protocol::address_to_text(address_n(n))));
    must(stmt.run());
  }

  // Every name asked for gives what a full listing, filtered by that name, gives.
  void expect_as_listing(std::string_view step) {
    // The order is compared too: after the first step "anna" must give contact 3 (added at 10)
    // before contact 1 (added at 30). No step uses "nessuno", so that name checks the empty
    // answer.
    const auto listed = must(list_contacts(s()));
    for (const std::string name : {"anna", "bea", "carla", "dora", "nessuno"}) {
      std::vector<Contact> expected;
      std::ranges::copy_if(listed, std::back_inserter(expected), [&](const Contact& c) { return c.username == name; });
      EXPECT_EQ(addresses_of(must(contacts_named(s(), name))), addresses_of(expected)) << step << ", nome " << name;
    }
  }
};

TEST_F(ContattiPerNome, AnswersAsAFullListingThroughEveryKindOfChange) {
  // The steps build on each other's rows, so they can't be reordered or run alone.
  auto other = open();
  struct Passo {
    std::string_view what;
    std::function<void()> run;
  };
  const std::vector<Passo> steps{
      {"three contacts, two of one name", [&] {
         put(s(), 1, "anna", 30);
         put(s(), 2, "bea", 20);
         put(s(), 3, "anna", 10);
       }},
      {"a rename", [&] { put(s(), 2, "carla", 0); }},
      {"a rename rolled back", [&] {
         must(s().connection().exec("BEGIN IMMEDIATE"));
         put(s(), 1, "dora", 0);
         // The open transaction must already see the new name; after the rollback contact 1 has to
         // be found under "anna" again.
         EXPECT_EQ(addresses_of(must(contacts_named(s(), "dora"))), addresses_of({contact_n(1)}));
         must(s().connection().exec("ROLLBACK"));
       }},
      {"another connection adds one and renames one", [&] {
         put(other, 4, "bea", 40);
         put(other, 3, "bea", 0);
       }},
      {"a conversation key destroyed", [&] { must(scope_key_destroy(s(), KeyScope::peer(protocol::address_to_text(address_n(1))))); }},
      {"a row deleted", [&] { delete_row(3); }},
      {"looked up in a transaction after another connection wrote, then rolled back", [&] {
         // This write comes before BEGIN IMMEDIATE, which takes SQLite's write lock and would shut
         // the other connection out.
         put(other, 5, "dora", 50);
         must(s().connection().exec("BEGIN IMMEDIATE"));
         delete_row(4);
         // Contact 4 was the last "bea", since the step before deleted contact 3.
         EXPECT_TRUE(must(contacts_named(s(), "bea")).empty());
         must(s().connection().exec("ROLLBACK"));
       }},
  };
  for (const auto& step : steps) {
    step.run();
    expect_as_listing(step.what);
  }
}

TEST_F(ContattiPerNome, OpensOnlyTheRowsFiledUnderTheName) {
  for (std::uint8_t n = 1; n <= 40; ++n) put(s(), n, n == 7 ? "bea" : "altro" + std::to_string(n), n);
  ASSERT_EQ(addresses_of(must(contacts_named(s(), "bea"))), addresses_of({contact_n(7)}));
  StatementLog log(s().connection());
  // The same lookup already ran before the log started, so work done just once stays out of the
  // count.
  ASSERT_EQ(addresses_of(must(contacts_named(s(), "bea"))), addresses_of({contact_n(7)}));
  EXPECT_TRUE(must(contacts_named(s(), "nessuno")).empty());
  const auto whole_table = std::ranges::count_if(log.statements, [](const std::string& sql) {
    return sql.find("FROM contacts") != std::string::npos && sql.find("WHERE") == std::string::npos;
  });
  EXPECT_EQ(whole_table, 0) << "no statement read the whole table";
}

}  // namespace
}  // namespace qv::store::test
