// The round after the backlog, against the test service on the test's clock: this device asks to
// be let back into a group it lost at most three times, and leaves of devices revoked a week ago
// go while younger revocations stay.
#include "gruppi/giro_di_manutenzione.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "prova_link.hpp"
#include "prova_operazioni.hpp"
#include "qv/client/engine.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "gruppi/utilita_di_gruppo.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/store/account/elenchi_dispositivi.hpp"

namespace qv::client::test {
namespace {

constexpr std::uint64_t kOra = 3'600'000;
// 24 * 3,600,000 = 86,400,000 milliseconds, the unit of the test clock.
constexpr std::uint64_t kGiorno = 24 * kOra;

struct GiroDiManutenzione : OperazioniDiGruppo {
  GiroDiManutenzione() { bruno_in_rubrica(); }

  // Bruno's list as ada's device last stored it, his device 1 revoked `giorni_fa` days ago.
  void elenco_di_bruno(std::uint64_t giorni_fa) {
    std::vector<protocol::DeviceEntry> voci;
    for (const auto& d : bruno.dispositivi) voci.push_back({d.id, d.identita, "prova", 1000, std::nullopt, 0, 0});
    // Counted back from the clock at the moment of the call: for 7 days, 604,800,000 ms earlier. A
    // later call stores a new list in place of the one before, which lets one test move the same
    // revocation from 6 to 7 days.
    voci[1].revoked_at_ms = orologio->ms - giorni_fa * kGiorno;
    // Device 0 holds the key that counts as the account's. Signed with another device's key, the
    // list would be ignored.
    const auto elenco = protocol::sign_device_list(bruno.indirizzo, 2, std::move(voci), 2000, bruno.dispositivi[0].firma);
    auto store = engine().store.lock();
    ASSERT_TRUE(store::put_device_list(*store, bruno.indirizzo, as_bytes(protocol::signed_device_list_to_json(elenco))));
  }
  // Finds the leaves without removing them, so a test can look before it runs the round. A failed
  // lookup also returns an empty vector, which would pass for "nothing revoked" if the expectation
  // here did not fail the test.
  std::vector<protocol::MemberRef> revocate(const std::string& group_id) {
    auto found = gruppi::revoked_leaves_after_grace(engine(), group_id, gruppi::kRevokedLeafGraceMs, orologio->ms);
    EXPECT_TRUE(found) << error_text(found.error());
    return found.value_or(std::vector<protocol::MemberRef>{});
  }
  void giro() { s.corri(gruppi::maintenance_round(engine())); }

  RigheScritte righe;
};

TEST_F(GiroDiManutenzione, AGroupLostHereIsAskedForAtMostThreeTimes) {
  const auto group_id = gruppo_nuovo();
  entra_bruno(group_id, {0});
  auto record = scheda(group_id);
  record.da_riammettere = true;
  record.chiave_mls_di_prima = std::string(64, 'a');
  salva_scheda(record);

  // At 0, then 6 hours and 24 hours after the one before; the hour before each is too early.
  const struct {
    std::uint64_t dopo_ms;
    std::uint8_t volte;
  } passi[] = {{0, 1}, {6 * kOra - 1, 1}, {1, 2}, {24 * kOra - 1, 2}, {1, 3}, {30 * kGiorno, 3}};
  // The steps add up on one clock. The second round, at 21,599,999 ms, is too early; 1 ms later
  // the 6 hours are complete and the count becomes 2. Then 86,399,999 ms are too few and 1 more
  // brings it to 3, so a round that comes too early does not restart the wait. After three
  // requests even 30 days change nothing.
  for (const auto& p : passi) {
    orologio->ms += p.dopo_ms;
    giro();
    record = scheda(group_id);
    EXPECT_EQ(record.rientro_chiesto_volte, p.volte) << p.dopo_ms;
  }
}

TEST_F(GiroDiManutenzione, NoMemberInTheContactsNoRequest) {
  const auto group_id = gruppo_nuovo();
  // Bruno is not added here, so the group has nobody to ask. Neither the count nor the time may
  // change, or a round that sent nothing would use up one of the three attempts.
  auto record = scheda(group_id);
  record.da_riammettere = true;
  record.chiave_mls_di_prima = std::string(64, 'a');
  salva_scheda(record);
  giro();
  EXPECT_EQ(scheda(group_id).rientro_chiesto_volte, 0u);
  EXPECT_FALSE(scheda(group_id).rientro_chiesto_ms);
}

TEST_F(GiroDiManutenzione, ALeafRevokedSixDaysAgoStaysAndAtSevenItGoes) {
  const auto group_id = gruppo_nuovo();
  entra_bruno(group_id, {0, 1});
  elenco_di_bruno(6);
  EXPECT_TRUE(revocate(group_id).empty());
  // Adding bruno's devices brought the group to epoch 1. A round with nothing to remove must not
  // make a commit, so the epoch stays there.
  giro();
  EXPECT_EQ(epoca_qui(group_id), 1u);

  elenco_di_bruno(7);
  // Read before the round, which removes the leaf from the group.
  const auto via = revocate(group_id);
  ASSERT_EQ(via.size(), 1u);
  EXPECT_EQ(via[0].device, bruno.dispositivi[1].id);
  giro();
  // The removal is one commit, from epoch 1 to 2, and the stored record must lose the device as
  // well as the MLS group.
  EXPECT_EQ(epoca_qui(group_id), 2u);
  EXPECT_TRUE(righe.contiene("foglie di dispositivi revocati tolte da un gruppo"));
  const auto members = scheda(group_id).members;
  EXPECT_TRUE(std::ranges::none_of(members, [&](const auto& m) { return m.device == bruno.dispositivi[1].id; }));
}

TEST_F(GiroDiManutenzione, AListTheAccountKeyDidNotSignRemovesNothing) {
  const auto group_id = gruppo_nuovo();
  entra_bruno(group_id, {0, 1});
  std::vector<protocol::DeviceEntry> voci;
  for (const auto& d : bruno.dispositivi) voci.push_back({d.id, d.identita, "prova", 1000, std::nullopt, 0, 0});
  // Far beyond the seven days, so the age cannot be what keeps the leaf in: the signature alone
  // decides.
  voci[1].revoked_at_ms = orologio->ms - 30 * kGiorno;
  // Signed by the revoked device itself, not by the account.
  const auto falso = protocol::sign_device_list(bruno.indirizzo, 2, std::move(voci), 2000, bruno.dispositivi[1].firma);
  {
    auto store = engine().store.lock();
    ASSERT_TRUE(store::put_device_list(*store, bruno.indirizzo, as_bytes(protocol::signed_device_list_to_json(falso))));
  }
  EXPECT_TRUE(revocate(group_id).empty());
}

TEST_F(GiroDiManutenzione, APendingGroupIsAcceptedOnce) {
  const auto group_id = gruppo_nuovo();
  auto record = scheda(group_id);
  record.richiesta_da = "bruno";
  salva_scheda(record);
  // Accepting clears `richiesta_da`, and that field is what makes a group pending: the second call
  // finds it empty and returns false. An unknown group id also gives false, not an error.
  EXPECT_EQ(s.corri(gruppi::accept_pending_group(engine(), group_id)), true);
  EXPECT_FALSE(scheda(group_id).richiesta_da);
  EXPECT_EQ(s.corri(gruppi::accept_pending_group(engine(), group_id)), false);
  EXPECT_EQ(s.corri(gruppi::accept_pending_group(engine(), std::string(64, 'b'))), false);
}

}  // namespace
}  // namespace qv::client::test

namespace qv::client::gruppi {
namespace {

using GiroDeiLink = test::ConLink;

TEST_F(GiroDeiLink, ALinkStaysOnlyWhereThisDeviceStillAdministers) {
  const auto ours = gruppo_nuovo(*p, "nostro");
  const auto theirs = gruppo_di_bruno();
  // Both groups get the same token, so the different outcome depends on this device's role in
  // each.
  for (const auto& id : {ours, theirs}) cambia(id, [](protocol::GroupInfo& g) { g.link_token = "t"; });
  // A record whose MLS group is gone: the check cannot be made, and the link is left.
  protocol::GroupInfo orfano;
  orfano.id = "abcd";
  orfano.name = "orfano";
  orfano.link_token = "t";
  salva(orfano);
  client::test::RigheScritte righe;
  corri(*p, maintenance_round(engine()));
  EXPECT_EQ(scheda(ours).link_token, "t");
  // Only the link is withdrawn: the record of the group stays, and its name is still read from it
  // for the event below.
  EXPECT_FALSE(scheda(theirs).link_token);
  EXPECT_EQ(scheda("abcd").link_token, "t");
  // A single event is expected, for bruno's group. The group whose role could not be read must not
  // announce a withdrawal, since its link is still there.
  EXPECT_EQ(test::eventi_di<eventi::GroupLinkRitirato>(engine()),
            (std::vector{eventi::GroupLinkRitirato{theirs, scheda(theirs).name}}));
  EXPECT_TRUE(righe.contiene("titolo di amministratore non letto: link lasciato"));
}

}  // namespace
}  // namespace qv::client::gruppi
