#include "qv/client/facciata/prontezza.hpp"

#include <gtest/gtest.h>

#include "contatti/contatti_di_prova.hpp"
#include "qv/client/contatti.hpp"
#include "qv/crypto/hex.hpp"

namespace qv::client::test {
namespace {

namespace pc = protocol::primo_contatto;
// 24 hours of 3,600,000 milliseconds each.
constexpr std::uint64_t kGiorno = 86'400'000;

class ElencoDiProva final : public ElencoDeiMieiDispositivi {
 public:
  boost::asio::awaitable<std::expected<protocol::SignedDeviceList, ClientError>> fetch_account_devices(
      Engine&) override {
    // Gives back a copy, so the list can be asked for repeatedly and edited in between.
    co_return elenco;
  }
  protocol::SignedDeviceList elenco;
};

struct ProntezzaTest : ContattiTest {
  // This device is always in the list, and the tests expect it not to be counted among those
  // lagging behind.
  ProntezzaTest() {
    engine().account_devices = elenco;
    auto store = engine().store.lock();
    questo = *store::device_id_get(*store);
    elenco->elenco.devices.push_back(voce(questo));
  }

  static protocol::DeviceEntry voce(Uuid id, std::uint8_t specie = 0, std::optional<std::uint64_t> revocato = {}) {
    return {id, {}, "pc", 1, revocato, specie, 0};
  }
  void salva(const pc::StatoPrimoContatto& stato) {
    auto store = engine().store.lock();
    ASSERT_TRUE(save_primo_contatto(*store, stato));
  }
  ProntezzaSoloConPermesso prontezza(std::uint64_t ora) {
    auto p = solo_con_permesso_readiness(*client, ora);
    EXPECT_TRUE(p) << error_text(p.error());
    return *p;
  }

  std::shared_ptr<ElencoDiProva> elenco = std::make_shared<ElencoDiProva>();
  Uuid questo;
};

TEST_F(ProntezzaTest, AnotherDeviceNotReadyHoldsItBack) {
  const Uuid altro = Uuid::random();
  const Uuid revocato = Uuid::random();
  elenco->elenco.devices.push_back(voce(altro));
  elenco->elenco.devices.push_back(voce(revocato, 0, 5));
  // Of the four devices only altro counts: one is this device, one was revoked at 5 and this one
  // has specie 1. Hence DispositiviIndietro{1}.
  elenco->elenco.devices.push_back(voce(Uuid::random(), 1));
  contatto("bob", 9);
  EXPECT_EQ(prontezza(0), (ProntezzaSoloConPermesso{prontezza::DispositiviIndietro{1}}));

  pc::StatoPrimoContatto s;
  // Ready devices are recorded by the hex of their id. With altro ready the answer moves on to
  // contacts, where bob has no permission yet.
  s.dispositivi_pronti = {to_hex(altro.bytes)};
  salva(s);
  EXPECT_EQ(prontezza(0), (ProntezzaSoloConPermesso{prontezza::MigrazioneInCorso{std::nullopt, 1}}));
}

TEST_F(ProntezzaTest, ContactsWithoutAPermissionAndTheTwoWeeksOfMigration) {
  const auto bob = contatto("bob", 9);
  auto bloccato = contatto("eve", 11);
  bloccato.blocked = true;
  auto richiesta = contatto("ivo", 13);
  richiesta.richiesta = true;
  {
    auto store = engine().store.lock();
    ASSERT_TRUE(store::put_contact(*store, bloccato, 1));
    ASSERT_TRUE(store::put_contact(*store, richiesta, 1));
  }
  pc::StatoPrimoContatto s;
  // A permission that came through a group does not cover bob, and the blocked contact and the
  // pending request are not counted, so one contact is missing.
  s.dati = {{{{}, "g"}, protocol::address_to_text(bob.address), {pc::SpecieDato::Gruppo}, 1, std::nullopt, false, false}};
  salva(s);
  EXPECT_EQ(prontezza(0), (ProntezzaSoloConPermesso{prontezza::MigrazioneInCorso{std::nullopt, 1}}));

  const std::uint64_t ora = 100 * kGiorno;
  s.dati[0].come.specie = pc::SpecieDato::Contatto;
  // Sent on day 87, the fourteen days end on day 101, which is ora plus one day.
  s.ultimo_invio_di_migrazione_ms = ora - 13 * kGiorno;
  salva(s);
  EXPECT_EQ(prontezza(ora), (ProntezzaSoloConPermesso{prontezza::MigrazioneInCorso{ora + kGiorno, 0}}));
  // Exactly fourteen days is enough: the limit itself already counts as ready.
  s.ultimo_invio_di_migrazione_ms = ora - 14 * kGiorno;
  salva(s);
  EXPECT_EQ(prontezza(ora), (ProntezzaSoloConPermesso{prontezza::Pronto{}}));
}

// The list is the service's, verified: with no service to ask there is no answer.
TEST_F(ProntezzaTest, WithoutOurDeviceListThereIsNoAnswer) {
  engine().account_devices = verified_account_devices();
  auto p = solo_con_permesso_readiness(*client, 0);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().codice(), Codice::rete);
}

}  // namespace
}  // namespace qv::client::test
