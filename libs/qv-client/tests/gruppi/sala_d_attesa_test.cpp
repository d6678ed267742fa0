// The waiting room of a moved group: who of the people expected has arrived, each person once,
// and the room closing by itself when the declared number is in.
#include "qv/client/gruppi.hpp"

#include <gtest/gtest.h>

#include "prova_link.hpp"
#include "qv/store/gruppi/gruppi.hpp"

namespace qv::client::gruppi {
namespace {

// Ada is the account the client under test runs as, so her devices stand for "us"; bruno and the
// accounts made in the tests are the other people.
struct SalaDiUnGruppoSpostato : test::ConLink {
  static protocol::MemberRef membro(const servizio::prova::AccountDiProva& chi, std::string label,
                                    protocol::MemberRole ruolo = protocol::MemberRole::Device) {
    // A fresh random device on each call lets two calls with the same account stand for two
    // devices of one person: the address repeats and the device does not.
    protocol::MemberRef m;
    m.address = chi.indirizzo;
    m.device = Uuid::random();
    m.label = std::move(label);
    m.role = ruolo;
    return m;
  }
  // A moved group whose members are ada's two devices, bruno's two and an archive of carla's,
  // then `altri` more people.
  std::string spostato(std::optional<std::uint32_t> dichiarati, std::size_t altri = 0) {
    const auto group_id = gruppo_nuovo(*p, "trasloco");
    cambia(group_id, [&](protocol::GroupInfo& g) {
      // No number means that nobody declared how many people to expect. The 123 is the start time
      // the room reports as dal_ms, and the false is the closed flag.
      g.spostamento = protocol::Spostamento{dichiarati, 123, false};
      // Bruno's devices carry different labels, so the result shows which of them names him. The
      // list is replaced outright, so these five entries are the base that the counts below start
      // from.
      g.members = {membro(ada, "ada"), membro(ada, "ada"), membro(bruno, "bruno"), membro(bruno, "bruno di nuovo"),
                   membro(carla, "carla", protocol::MemberRole::Archive)};
      for (std::size_t i = 0; i < altri; ++i) {
        // Each pass makes a new account, so `altri` adds that many people and not just devices.
        servizio::prova::AccountDiProva altro("altro" + std::to_string(i));
        g.members.push_back(membro(altro, altro.nome_utente));
      }
    });
    return group_id;
  }
  std::optional<SalaDAttesa> sala(const std::string& group_id) {
    // A failed read is reported here and then returned as nullopt, so a test that expects no room
    // still fails when the cause was an error.
    auto vista = leggi_sala_d_attesa(engine(), group_id);
    EXPECT_TRUE(vista) << (vista ? "" : error_text(vista.error()));
    return vista ? *vista : std::nullopt;
  }

  servizio::prova::AccountDiProva carla{"carla"};
};

TEST_F(SalaDiUnGruppoSpostato, EachOtherPersonCountsOnceUnderTheLabelOfTheirFirstDevice) {
  const auto group_id = spostato(4);
  const auto vista = sala(group_id);
  ASSERT_TRUE(vista);
  EXPECT_EQ(vista->id, group_id);
  EXPECT_EQ(vista->name, "trasloco");
  // Ada is left out as our own person and carla because her only member is an archive. Bruno's two
  // devices make one entry, under "bruno" and not "bruno di nuovo".
  EXPECT_EQ(vista->persone, (std::vector<std::pair<std::string, std::string>>{
                                {"bruno", protocol::address_to_text(bruno.indirizzo)}}));
  // This count includes us: five members less the archive and the two second devices leave ada and
  // bruno, 2.
  EXPECT_EQ(vista->siamo, 2u);
  EXPECT_EQ(vista->dichiarati, 4u);
  EXPECT_EQ(vista->dal_ms, 123u);
  EXPECT_TRUE(vista->aperta);
  EXPECT_FALSE(scheda(group_id).spostamento->chiusa);
}

TEST_F(SalaDiUnGruppoSpostato, TheRoomClosesItselfOnceTheDeclaredNumberIsIn) {
  // The people present are 2 (ada and bruno) plus `altri`. Reaching the number closes the room,
  // and so does passing it: 4 in against 2 declared. Without a number the room stays open, even
  // with 5 in.
  const struct {
    std::string_view caso;
    std::optional<std::uint32_t> dichiarati;
    std::size_t altri;
    std::uint32_t siamo;
    bool aperta;
  } casi[] = {
      {"three declared, two in", 3, 0, 2, true},
      {"three declared, three in", 3, 1, 3, false},
      {"two declared, four in", 2, 2, 4, false},
      {"nobody declared", std::nullopt, 3, 5, true},
  };
  for (const auto& c : casi) {
    const auto group_id = spostato(c.dichiarati, c.altri);
    const auto vista = sala(group_id);
    ASSERT_TRUE(vista) << c.caso;
    EXPECT_EQ(vista->siamo, c.siamo) << c.caso;
    EXPECT_EQ(vista->aperta, c.aperta) << c.caso;
    // No closing call was made, so the flag found in the stored record was put there by the read
    // just above.
    EXPECT_EQ(scheda(group_id).spostamento->chiusa, !c.aperta) << c.caso;
  }
}

TEST_F(SalaDiUnGruppoSpostato, AClosedRoomStaysClosedAndOnlyAMovedKnownGroupHasOne) {
  // With no declared number the count can't close the room, so only the explicit call explains the
  // closed flag.
  const auto group_id = spostato(std::nullopt);
  ASSERT_TRUE(chiudi_sala_d_attesa(engine(), group_id));
  EXPECT_TRUE(scheda(group_id).spostamento->chiusa);
  EXPECT_FALSE(sala(group_id)->aperta);

  const auto fermo = gruppo_nuovo(*p, "fermo");
  EXPECT_EQ(sala(fermo), std::nullopt);
  const auto prima = scheda(fermo);
  // Closing a room that doesn't exist succeeds and leaves the record equal to what it was, so
  // callers need not check first whether the group was moved.
  ASSERT_TRUE(chiudi_sala_d_attesa(engine(), fermo));
  EXPECT_EQ(scheda(fermo), prima);

  EXPECT_EQ(sala("abcd"), std::nullopt);
  ASSERT_TRUE(chiudi_sala_d_attesa(engine(), "abcd"));
  // The call on an unknown id must not leave an empty record behind.
  EXPECT_EQ(*store::group_get(*engine().store.lock(), "abcd"), std::nullopt);
}

}  // namespace
}  // namespace qv::client::gruppi
