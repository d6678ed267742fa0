// The group list entry of a local group, and the lookup by id text.

#include <gtest/gtest.h>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/varco/gruppi.hpp"

namespace qv::varco {
namespace {

using protocol::GroupInfo;
using protocol::MemberRef;
using Elenco = std::expected<std::vector<GroupInfo>, client::ClientError>;

GroupInfo gruppo(std::string id) {
  GroupInfo g;
  g.id = std::move(id);
  return g;
}

TEST(GroupById, IdBoundsCaseAndBothRefusals) {
  const Elenco elenco = std::vector<GroupInfo>{gruppo(std::string(128, 'a')), gruppo("ab12"), gruppo("ab12")};
  EXPECT_EQ(group_by_id(elenco, std::string(128, 'a'))->id, std::string(128, 'a'));
  EXPECT_EQ(group_by_id(elenco, "ab12")->id, "ab12");
  const auto non_valido = guaio_from_text("l'identificatore del gruppo non e' valido");
  for (const auto& id : std::vector<std::string>{"", std::string(129, 'a'), "ab 12", "abg1", "\xc3\xa9"}) {
    EXPECT_EQ(group_by_id(elenco, id).error(), non_valido) << id;
  }
  // Upper-case digits are well formed but find no group stored in lower case.
  const auto sconosciuto = group_by_id(elenco, "AB12");
  ASSERT_FALSE(sconosciuto);
  EXPECT_EQ(sconosciuto.error().code, "gruppo_sconosciuto");
  const Elenco guasto = std::unexpected(client::errore<client::Codice::link_non_valido>());
  EXPECT_EQ(group_by_id(guasto, "ab12").error().code, "link_non_valido");
  EXPECT_EQ(group_by_id(guasto, "").error(), non_valido);
}

MemberRef membro(std::uint8_t account, std::uint8_t device, std::string label,
                 protocol::MemberRole ruolo = protocol::MemberRole::Device) {
  MemberRef m;
  m.address.aci.bytes[15] = account;
  m.device.bytes[15] = device;
  m.label = std::move(label);
  m.role = ruolo;
  return m;
}

TEST(GroupView, MembersFoldedIntoPeople) {
  auto g = gruppo("ab");
  g.name = "\u200b\u200b";
  g.io_amministro = true;
  g.members = {membro(1, 1, "io"), membro(2, 2, "bea"), membro(2, 3, "bea"),
               membro(3, 4, "sconosciuto.abcdef"), membro(4, 5, "sconosciuto.abcde"),
               membro(1, 6, "archivio", protocol::MemberRole::Archive)};
  g.members[2].display = "Bea";
  g.mia_foglia = 0;
  g.richiesta_da = protocol::address_to_text(membro(9, 9, "").address);
  const auto v = group_view(g);
  EXPECT_EQ(v.name, std::nullopt);
  EXPECT_EQ(v.nome_intero, std::nullopt);
  EXPECT_EQ(v.persone, 5u);
  ASSERT_EQ(v.membri.size(), 5u);
  EXPECT_EQ(v.membri[0], (MembroView{"io", std::nullopt, std::nullopt, false, true, false, false, 1}));
  EXPECT_EQ(v.membri[1], (MembroView{"bea", "Bea", std::nullopt, false, false, true, true, 2}));
  EXPECT_EQ(v.membri[2].impronta, "abcdef");
  EXPECT_EQ(v.membri[3].impronta, std::nullopt);
  EXPECT_TRUE(v.membri[4].archivio);
  EXPECT_EQ(v.mia_etichetta, "io");
  EXPECT_TRUE(v.richiesta);
  EXPECT_EQ(v.chi_invita, std::nullopt);

  g.richiesta_da = protocol::address_to_text(g.members[1].address);
  g.mia_foglia = 5;
  const auto w = group_view(g);
  EXPECT_EQ(w.chi_invita, "bea");
  // Its own member is an archive: no label of its own.
  EXPECT_EQ(w.mia_etichetta, std::nullopt);
}

TEST(PersonToRemove, TheLabelNamesEveryDeviceOfARemovablePersonOnly) {
  auto g = gruppo("ab");
  g.io_amministro = true;
  g.members = {membro(1, 1, "io"), membro(2, 2, "bea"), membro(2, 3, "bea telefono"), membro(3, 4, "cleo")};
  g.mia_foglia = 0;
  const auto etichette = [](const std::vector<MemberRef>& v) {
    std::vector<std::string> out;
    for (const auto& m : v) out.push_back(m.label);
    return out;
  };
  const std::vector<std::string> di_bea = {"bea", "bea telefono"};
  EXPECT_EQ(etichette(*person_to_remove(g, "bea telefono")), di_bea);
  EXPECT_EQ(etichette(*person_to_remove(g, "bea")), di_bea);
  EXPECT_EQ(etichette(*person_to_remove(g, "cleo")), std::vector<std::string>{"cleo"});
  const auto rifiuto = [&](std::string_view label) { return client::error_text(person_to_remove(g, label).error()); };
  EXPECT_EQ(rifiuto("io"), "errore di gruppo: questa persona non si toglie da qui");
  EXPECT_EQ(rifiuto("Bea"), "errore di gruppo: nel gruppo non c'e' questa persona");
  g.io_amministro = false;
  EXPECT_EQ(rifiuto("cleo"), "errore di gruppo: questa persona non si toglie da qui");
}

}  // namespace
}  // namespace qv::varco
