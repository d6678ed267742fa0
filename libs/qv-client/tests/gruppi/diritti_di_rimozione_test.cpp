// Who may take whose leaves out of a group: an administrator anyone's but its own, anybody else
// only other devices of its own person, known by a label that is really that leaf's.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "mls/prova_mls.hpp"
#include "gruppi/mls/commit.hpp"
#include "gruppi/mls/diritti.hpp"
#include "gruppi/mls/ingresso.hpp"
#include "gruppi/mls/pacchetti.hpp"
#include "gruppi/mls/rimozione.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"

namespace qv::client::gruppi::mls {
namespace {

// Refusals are compared with the full error text, so these two strings have to match the library's
// wording exactly.
constexpr std::string_view kNessuna =
    "errore di serializzazione: nessuna delle foglie da rimuovere e nell'albero (la propria non si toglie: si esce "
    "annunciandolo)";
constexpr std::string_view kSoloChiAmministra = "solo chi amministra il gruppo puo togliere qualcuno";

// anna administers; bruno is known by his address's placeholder, carla by her name; dario's leaf
// declares bruno's placeholder from another address.
struct Gruppo {
  // The addresses come before bruno_label because members are initialised in declaration order and
  // the label is computed from bruno_address.
  protocol::IdentityAddress bruno_address = prova::new_address();
  protocol::IdentityAddress carla_address = prova::new_address();
  std::string bruno_label = protocol::placeholder_username_for_address(bruno_address);
  std::map<std::string, std::unique_ptr<Participant>> p;
  std::optional<GroupHandle> admin;
  std::map<std::string, GroupHandle> views;

  Gruppo() {
    p["anna"] = prova::participant("anna");
    // bruno and bruno2 share label and address, which makes them two devices of one person. dario
    // gets the same label without the address, so a check by label alone would wrongly take his
    // leaf for another of bruno's.
    p["bruno"] = prova::participant(bruno_label, bruno_address);
    p["bruno2"] = prova::participant(bruno_label, bruno_address);
    p["carla"] = prova::participant("carla", carla_address);
    p["carla2"] = prova::participant("carla", carla_address);
    p["dario"] = prova::participant(bruno_label);
    admin.emplace(create_mls_group(*p["anna"], false).value());
    std::vector<Bytes> kps;
    for (const char* who : {"bruno", "bruno2", "carla", "carla2", "dario"}) {
      kps.push_back(new_key_package_message(*p[who]).value());
    }
    // One commit adds five leaves to anna's own, so the group has six. The welcome it returns is
    // what bruno and carla join with below.
    auto added = add_members_from_key_packages(*admin, *p["anna"], kps).value();
    // Only those who act in the table besides anna need a view of the group. The others are there
    // only to be removed.
    for (const char* who : {"bruno", "carla"}) {
      views.emplace(who, join_group_from_welcome(*p[who], added.welcome, true, [](ByteView) { return false; })
                             .value()
                             .handle);
    }
  }

  // For a name other than anna, bruno or carla, at() throws, so a new acting member in the table
  // must first be given a view in the constructor.
  GroupHandle& view_of(const std::string& who) { return who == "anna" ? *admin : views.at(who); }
};

TEST(DirittiDiRimozione, TheRightsTable) {
  // An empty rifiuto means the removal must succeed. Removing oneself fails for two different
  // reasons: anna has the right but her own leaf is not counted among the removable ones, while
  // bruno is turned away for lacking the right.
  const struct {
    std::string_view caso;
    std::string chi;
    std::vector<std::string> tolti;
    std::optional<std::string_view> rifiuto;
  } casi[] = {
      {"an administrator takes anyone out", "anna", {"carla", "dario"}, std::nullopt},
      {"an administrator never takes itself out", "anna", {"anna"}, kNessuna},
      {"a member takes out its own other device", "bruno", {"bruno2"}, std::nullopt},
      {"a named member takes out its own other device", "carla", {"carla2"}, std::nullopt},
      {"a member never takes itself out", "bruno", {"bruno"}, kSoloChiAmministra},
      {"a member takes nobody else out", "bruno", {"carla"}, kSoloChiAmministra},
      {"not even beside its own device", "bruno", {"bruno2", "carla"}, kSoloChiAmministra},
      {"a placeholder that is not the leaf's own", "bruno", {"dario"}, kSoloChiAmministra},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.caso);
    // A new group for each case, since a successful removal changes the tree the next case would
    // start from.
    Gruppo g;
    std::vector<protocol::MemberRef> targets;
    // Targets are full identities, label and address together, so dario's carries bruno's label
    // with a different address.
    for (const auto& who : c.tolti) targets.push_back(g.p[who]->identity());
    auto& view = g.view_of(c.chi);
    const auto before = group_members(view).size();
    // The view is changed in place, so the member counts below read the result directly from it.
    auto commit = remove_members_checked(view, *g.p[c.chi], targets);
    if (c.rifiuto) {
      ASSERT_FALSE(commit);
      EXPECT_EQ(commit.error().text(), *c.rifiuto);
      // A refusal is all or nothing: with bruno2 and carla as targets, bruno2 stays too, although
      // bruno could have removed it alone.
      EXPECT_EQ(group_members(view).size(), before);
    } else {
      ASSERT_TRUE(commit) << commit.error().text();
      // Members are counted by leaf, not by person. When anna removes carla and dario, six become
      // four, and carla2 remains.
      EXPECT_EQ(group_members(view).size(), before - targets.size());
    }
  }
}

}  // namespace
}  // namespace qv::client::gruppi::mls
