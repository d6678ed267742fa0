// Whom a label chosen in a group reaches, and under which label a sender shows.
#include "gruppi/etichette_dei_membri.hpp"

#include <gtest/gtest.h>

#include "mls/prova_mls.hpp"
#include "gruppi/etichette.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "prova_client.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client::gruppi {
namespace {

// The three members of the first test share an address and a label, so `chiave` is what makes
// their identities differ. Without it the comparison of the confirmed identities could not tell
// which devices were returned.
protocol::MemberRef membro(const protocol::IdentityAddress& address, std::string label, std::uint8_t chiave) {
  auto m = mls::prova::member(std::move(label), address);
  m.identity = protocol::IdentityPublic{Key32{chiave}, Key32{}};
  return m;
}

struct EtichetteDeiMembri : testing::Test {
  EtichetteDeiMembri() {
    group.id = "ab";
    group.name = "gita";
  }
  // The lookups by group id read the store, not `group`, so a change to `group` shows in them only
  // after this call.
  void salva() { ASSERT_TRUE(save_group_info(store, group, 1)); }

  store::Store store = std::move(*store::store_open_in_memory(client::test::chiave_di_prova()));
  protocol::GroupInfo group;
  protocol::IdentityAddress bruno = mls::prova::new_address();
  protocol::IdentityAddress carla = mls::prova::new_address();
};

TEST_F(EtichetteDeiMembri, ALabelReachesOnePersonAndItsConfirmedIdentities) {
  const auto pc = membro(bruno, "bruno", 1), telefono = membro(bruno, "bruno", 2), nuovo = membro(bruno, "bruno", 3);
  group.members = {pc, telefono, nuovo};
  // Keys 1 and 2 belong to confirmed devices and key 3 to this one, so the label must resolve to
  // Bruno's address with identities 1 and 2.
  group.non_confermate = {nuovo.device};
  salva();
  auto target = resolve_member_label(store, "ab", "bruno");
  ASSERT_TRUE(target && *target);
  EXPECT_EQ(**target, (MemberTarget{bruno, {*pc.identity, *telefono.identity}}));
  EXPECT_EQ(*sender_label_in_group(store, "ab", bruno, telefono.device), std::optional<std::string>("bruno"));
  EXPECT_EQ(*sender_label_in_group(store, "ab", bruno, nuovo.device), std::nullopt);
  EXPECT_EQ(*resolve_member_label(store, "ab", "nessuno"), std::nullopt);

  // Leaving is recorded by label, so even the confirmed `pc` stops having a sender label.
  group.uscenti = {"bruno"};
  salva();
  EXPECT_EQ(*sender_label_in_group(store, "ab", bruno, pc.device), std::nullopt);
  EXPECT_FALSE(leaf_not_leaving(group, group.members, bruno, pc.device));

  // Two addresses now carry one label. The lookup must fail rather than pick one, since a message
  // could reach the wrong person.
  group.members.push_back(membro(carla, "bruno", 4));
  salva();
  auto two = resolve_member_label(store, "ab", "bruno");
  ASSERT_FALSE(two);
  EXPECT_EQ(error_text(two.error()),
            "errore di gruppo: due membri con la stessa etichetta: non si puo sapere a chi mandare");
  // The members still clash here, yet the answer is an empty result and not the error: an evicted
  // device has nobody to address.
  group.sfrattato = true;
  salva();
  EXPECT_EQ(*resolve_member_label(store, "ab", "bruno"), std::nullopt);
}

TEST_F(EtichetteDeiMembri, AnUnconfirmedDeviceOfSomeoneKnownShowsAPlaceholderOfItsOwn) {
  const auto mio = membro(bruno, "io", 1), estraneo = membro(carla, "carla", 2);
  // Neither list holds a confirmed device. What separates the two calls is the address: `mio` has
  // the one given as last argument and gets a placeholder of its leaf, `estraneo` does not and
  // gets the one of its address.
  EXPECT_EQ(unconfirmed_sender_label(store, mio, {mio}, {mio.device}, bruno), unconfirmed_leaf_placeholder(mio));
  EXPECT_EQ(unconfirmed_sender_label(store, estraneo, {estraneo}, {estraneo.device}, bruno),
            protocol::placeholder_username_for_address(carla));
}

}  // namespace
}  // namespace qv::client::gruppi
