// The KeyPackages of a person's devices gathered from the test service and checked against the
// transparency log and the person's signed device list, with every leaf binding checked.
#include "gruppi/raccolta.hpp"

#include <gtest/gtest.h>

#include "mls/prova_mls.hpp"
#include "prova_operazioni.hpp"
#include "gruppi/aggiunta.hpp"
#include "gruppi/mls/pacchetti.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/comune/request_transcripts.hpp"
#include "qv/protocol/gruppi/pubblicazione.hpp"
#include "qv/trasporto/api/pacchetti_di_gruppo.hpp"

namespace qv::client::test {
namespace {

namespace mls = gruppi::mls;

// Gathers bruno's key packages into a run and checks what the run holds afterwards. A test first
// sets what the service hands out for each of his two devices, then calls the gathering, which
// either fills the run's devices, packages and accepted names, or fails with an error. A leaf
// whose binding does not hold is merely left out, while a package that contradicts the person's
// lists or name stops the whole run. The last step up, adding devices to a group, is tried once to
// show that such a stop leaves the group unchanged.
struct Raccolta : OperazioniDiGruppo {
  void serve(std::size_t i, const std::string& kp) {
    ASSERT_TRUE(s.servizio.stato().scegli_pacchetto_di_gruppo(bruno.indirizzo.aci, bruno.dispositivi[i].id, kp));
  }

  // The capital and the trailing space are deliberate input: the lookup still finds bruno, while
  // the accepted list keeps the name as it was typed.
  std::expected<void, ClientError> gather(const std::string& username = "Bruno ") {
    return s.corri(gather_person_devices(run, engine(), username));
  }

  // Members are initialised in declaration order, and the run is built from this participant, so
  // it has to stay above it.
  std::unique_ptr<mls::Participant> own = mls::prova::participant("ada", ada.indirizzo);
  GiroDiAggiunta run{*own};
  std::unique_ptr<mls::Participant> pc = dispositivo_di_bruno(0);
  std::unique_ptr<mls::Participant> telefono = dispositivo_di_bruno(1);
};

TEST_F(Raccolta, EveryDeviceTheLogAndTheListVouchForIsTaken) {
  const std::string kp_pc = pacchetto(*pc);
  const std::string kp_telefono = pacchetto(*telefono);
  pubblica(0, kp_pc);
  pubblica(1, kp_telefono);
  auto gathered = gather();
  ASSERT_TRUE(gathered) << error_text(gathered.error());
  EXPECT_EQ(run.accepted_usernames, std::vector<std::string>{"Bruno "});
  EXPECT_EQ(run.devices_to_add, (std::vector<Uuid>{bruno.dispositivi[0].id, bruno.dispositivi[1].id}));
  // Packages are published as hex and collected as bytes, in the same order as the devices beside
  // them.
  EXPECT_EQ(run.key_packages_to_add, (std::vector<Bytes>{*from_hex(kp_pc), *from_hex(kp_telefono)}));
  EXPECT_TRUE(run.left_out.empty());
}

TEST_F(Raccolta, ACopyOfARealDeviceUnderAnotherKeyIsLeftOutAndNamed) {
  pubblica(0, pacchetto(*pc));
  // The service's own leaf with the phone's address, device, identity, label and binding.
  mls::Participant copia(telefono->identity(), mls::Signer::generate());
  // The device remains in bruno's signed list, so it still counts in the total: one taken out of
  // two, and the message names the one without a usable leaf.
  serve(1, pacchetto(copia));
  auto gathered = gather();
  ASSERT_TRUE(gathered) << error_text(gathered.error());
  EXPECT_EQ(run.devices_to_add, std::vector<Uuid>{bruno.dispositivi[0].id});
  EXPECT_EQ(run.key_packages_to_add.size(), 1u);
  EXPECT_EQ(run.left_out, std::vector<std::string>{
                              "«bruno» e nel gruppo con 1 dispositivi su 2: da «prova» non c'erano foglie da prendere"});
}

TEST_F(Raccolta, WithApprovedDevicesAnUnboundLeafIsSkippedToo) {
  // Only the second device is approved, and that is the one with the unbound leaf. The first has a
  // good package but no approval, so nothing is taken and the name is not accepted either.
  run.approved_devices = std::set<Uuid>{bruno.dispositivi[1].id};
  mls::Participant copia(telefono->identity(), mls::Signer::generate());
  pubblica(0, pacchetto(*pc));
  serve(1, pacchetto(copia));
  auto gathered = gather();
  ASSERT_TRUE(gathered) << error_text(gathered.error());
  EXPECT_TRUE(run.devices_to_add.empty());
  EXPECT_TRUE(run.accepted_usernames.empty());
}

TEST_F(Raccolta, AKeyPackageThePersonsListsDoNotBearOutEndsTheRun) {
  protocol::MemberRef estraneo = pc->identity();
  // Address and label stay bruno's; the device id alone is one his list does not contain.
  estraneo.device = Uuid::random();
  auto fuori_elenco = std::make_unique<mls::Participant>(estraneo, mls::Signer::generate());
  auto carla = dispositivo_di_bruno(1, "carla");
  const struct {
    std::string_view caso;
    std::string kp;
    Codice codice;
    std::string testo;
  } casi[] = {
      {"a device the list does not know", pacchetto(*fuori_elenco), Codice::elenco_dispositivi,
       "elenco dei dispositivi non attendibile: il pacchetto di «bruno» viene da un dispositivo che il suo elenco non "
       "riconosce"},
      {"another name", pacchetto(*carla), Codice::gruppo,
       "errore di gruppo: il pacchetto di «bruno» si presenta come «carla»"},
      {"not hex", "zz", Codice::gruppo, "errore di gruppo: KeyPackage non esadecimale"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.caso);
    // Each case gets its own run, so packages gathered in one cannot hide a failure in the next;
    // the served package is simply replaced.
    GiroDiAggiunta fresh{*own};
    serve(1, c.kp);
    auto gathered = s.corri(gather_person_devices(fresh, engine(), "bruno"));
    ASSERT_FALSE(gathered);
    EXPECT_EQ(gathered.error().codice(), c.codice);
    EXPECT_EQ(error_text(gathered.error()), c.testo);
    EXPECT_TRUE(fresh.key_packages_to_add.empty());
  }
}

// The first device's package is good, yet it is not added alone. The error comes before any
// commit: epoch 0, no transition and ada as the single member.
TEST_F(Raccolta, AnAdditionTheListsDoNotBearOutCommitsNothing) {
  const auto group_id = gruppo_nuovo();
  protocol::MemberRef estraneo = pc->identity();
  estraneo.device = Uuid::random();
  mls::Participant fuori_elenco(estraneo, mls::Signer::generate());
  pubblica(0, pacchetto(*pc));
  serve(1, pacchetto(fuori_elenco));
  auto added = s.corri(gruppi::add_group_devices_logged(engine(), group_id, {"bruno"}));
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().codice(), Codice::elenco_dispositivi);
  EXPECT_EQ(epoca_qui(group_id), 0u);
  EXPECT_FALSE(ultima_transizione());
  EXPECT_EQ(scheda(group_id).members.size(), 1u);
}

TEST_F(Raccolta, TwoLeavesOfOneDeviceEndTheRunEvenForAMember) {
  // Membership would normally be a reason to pass over this device, but the duplicate is still
  // reported.
  run.group_member_devices = {bruno.dispositivi[0].id};
  pubblica(0, pacchetto(*pc));
  // A second participant for device 0 is served in device 1's place, so two different leaves claim
  // the same device id.
  serve(1, pacchetto(*dispositivo_di_bruno(0)));
  auto gathered = gather("bruno");
  ASSERT_FALSE(gathered);
  EXPECT_EQ(error_text(gathered.error()),
            "errore di gruppo: «bruno» ha mandato due foglie dello stesso dispositivo: una resterebbe nel gruppo senza "
            "che nessuno la tenga");
}

}  // namespace
}  // namespace qv::client::test
