// Revoking a group's link against the test service: the record's link goes first, then the
// group's door, withdrawn with its requests or, with the service out of reach, set aside.
#include "qv/client/gruppi.hpp"

#include <gtest/gtest.h>

#include "prova_link.hpp"
#include "qv/client/contatti.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/store/gruppi/gruppi.hpp"
#include "qv/trasporto/api/primo_contatto.hpp"

namespace qv::client::gruppi {
namespace {

namespace pc = protocol::primo_contatto;

// Checks that revoking a link empties the link fields in the group's record, drops the group's
// door from the saved first-contact state and closes it at the service. The constructor prepares
// all three: a registered door, a group with its link fields filled, and a state that ties the
// door to the group id. The two sides are then checked apart, since they can disagree: `stato`
// tells what this device still holds or has to withdraw, while `porta_aperta` asks the service.
struct RitiroDelLink : test::ConLink {
  RitiroDelLink() {
    chiave.fill(9);
    // The door is registered under the digest, while knocking takes the key itself.
    digest = to_hex(crypto::sha256(chiave));
    const trasporto::FirmatarioPrimoContatto ada_qui{ada.indirizzo, ada.dispositivi[0].firma, ada.dispositivi[0].id, 1};
    auto emessa = s.corri(
        trasporto::register_doors(*s.client, ada_qui, {digest, protocol::TipoPorta::Gruppo, 2, std::nullopt, false}));
    // EXPECT and not ASSERT, which cannot be used in a constructor because it returns from the
    // function.
    EXPECT_TRUE(emessa) << emessa.error().text();
    group_id = gruppo_nuovo(*p, "gita");
    // The values are arbitrary but not empty, so that clearing them can be seen;
    // `link_ritirato_ms` is the one that must survive.
    cambia(group_id, [](protocol::GroupInfo& g) {
      g.link_token = "t";
      g.link_scade_ms = 9;
      g.link_ingressi = {{"a", 1}};
      g.link_rimandate = {{"e", "a", "s", 1}};
      g.link_avvisati = {"a"};
      g.link_ritirato_ms = 3;
    });
    pc::StatoPrimoContatto stato;
    stato.porte_di_gruppo[group_id] = pc::PortaDiGruppo{digest, pc::Chiave{chiave, digest}, std::nullopt};
    salva_stato(stato);
  }

  void salva_stato(const pc::StatoPrimoContatto& stato) {
    auto store = engine().store.lock();
    ASSERT_TRUE(save_primo_contatto(*store, stato));
  }
  pc::StatoPrimoContatto stato() { return load_primo_contatto_locked(engine()).value(); }
  std::expected<void, ClientError> ritira(std::string id) { return corri(*p, revoke_group_link(engine(), std::move(id))); }
  // Whether the service still lets a stranger knock at the door.
  bool porta_aperta() {
    auto bussato = s.corri(trasporto::use_door(*s.client, ada.indirizzo, chiave, "ciao"));
    // Any answer but `Reciso` counts as open. A call that fails counts as closed, so false alone
    // does not prove a withdrawal.
    return bussato && !(bussato->esito == pc::Esito{pc::esito::Reciso{}});
  }
  void senza_link(const protocol::GroupInfo& g) {
    EXPECT_FALSE(g.link_token || g.link_scade_ms);
    EXPECT_TRUE(g.link_ingressi.empty() && g.link_rimandate.empty() && g.link_avvisati.empty());
    EXPECT_EQ(g.link_ritirato_ms, 3u);
  }

  Key32 chiave{};
  std::string digest;
  std::string group_id;
};

TEST_F(RitiroDelLink, TheLinkAndItsDoorGoTogether) {
  // Shows that the door works beforehand; without this, a door that never opened would pass the
  // check below.
  ASSERT_TRUE(porta_aperta());
  ASSERT_TRUE(ritira(group_id));
  senza_link(scheda(group_id));
  EXPECT_TRUE(stato().porte_di_gruppo.empty());
  // The service answered, so nothing is left waiting.
  EXPECT_TRUE(stato().porte_da_ritirare.empty());
  EXPECT_FALSE(porta_aperta());

  // Again: the record is written as it is, and there is no door left to withdraw.
  ASSERT_TRUE(ritira(group_id));
  senza_link(scheda(group_id));
  EXPECT_TRUE(stato().porte_da_ritirare.empty());
}

TEST_F(RitiroDelLink, WithTheServiceOutOfReachTheDoorWaitsToBeWithdrawn) {
  auto stato_prima = stato();
  // An older entry already waiting shows that the new digest is added after it and does not
  // replace it.
  stato_prima.porte_da_ritirare = {"prima"};
  salva_stato(stato_prima);
  s.servizio.stato().controlli().imponi({"/v1/porte/ritira", 503, "guasto", "giu", 100});
  // Revoking succeeds even so: the link is gone here at once, and only the door is put off.
  ASSERT_TRUE(ritira(group_id));
  senza_link(scheda(group_id));
  EXPECT_TRUE(stato().porte_di_gruppo.empty());
  EXPECT_EQ(stato().porte_da_ritirare, (std::vector<std::string>{"prima", digest}));
  // The service has not heard of it yet, so strangers can still knock.
  EXPECT_TRUE(porta_aperta());
}

TEST_F(RitiroDelLink, AGroupThatIsNotOursIsLeftAloneAndOneWithoutDoorLosesOnlyItsLink) {
  ASSERT_TRUE(ritira("abcd"));
  // An unknown id succeeds without creating a record for it.
  EXPECT_EQ(*store::group_get(*engine().store.lock(), "abcd"), std::nullopt);
  EXPECT_EQ(stato().porte_di_gruppo.size(), 1u);

  // Forgets the door on this side only; the service still has it.
  salva_stato({});
  ASSERT_TRUE(ritira(group_id));
  senza_link(scheda(group_id));
  EXPECT_TRUE(stato().porte_da_ritirare.empty());
  // With no door in the state there is no digest to withdraw, so the service's door stays as it
  // was.
  EXPECT_TRUE(porta_aperta());
}

}  // namespace
}  // namespace qv::client::gruppi
