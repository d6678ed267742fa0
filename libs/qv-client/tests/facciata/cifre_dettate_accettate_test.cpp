// The typing side of a dictation through the test service: bea dictates from her own device,
// this client (ada) types the digits, and the invite they open is accepted.
#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "../contatti/dettante_di_prova.hpp"
#include "qv/client/contatti.hpp"
#include "contatti/dettati.hpp"
#include "qv/client/facciata/inviti_dettati.hpp"
#include "qv/protocol/nomi_e_link/invite.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "qv/trasporto/api/inviti.hpp"
#include "servizio_di_prova.hpp"

namespace qv::client::test {
namespace {

constexpr std::uint64_t kAdesso = 1'700'000'000'000;
constexpr std::string_view kValuta = "POST /v1/invito/dettato/valuta";

// Ada's client of the shared service fixture, held after bea's socket: the service's end closes
// the socket first, and only then can bea's device stop.
struct ClientDiAda : ServizioTest {
  void TestBody() override {}
};

struct CifreDettateAccettate : testing::Test {
  CifreDettateAccettate() {
    orologio->ms = kAdesso;
    bea.registra(s.servizio.stato());
    EXPECT_TRUE(s.pubblica(*s.client, bea, 0));
  }

  Engine& engine() { return ada.engine(); }
  std::size_t viste(std::string_view richiesta) { return ada.viste(richiesta); }

  // Bea's device connects, then leaves its sealed invite at the service.
  NuovoDettato detta(bool connessa = true) {
    if (connessa) dettante = std::make_unique<Dettante>(s.servizio, bea);
    auto nuovo = new_dictation(offerte(), "digest-bea", invito(), ora_del_dettante());
    EXPECT_TRUE(nuovo);
    auto lasciato = s.corri(trasporto::post_dictated_invite(*s.client, nuovo->id, nuovo->busta, bea.indirizzo,
                                                            bea.dispositivi[0].firma, kVitaDettatoMs));
    EXPECT_TRUE(lasciato) << lasciato.error().text();
    return *nuovo;
  }
  std::string invito() const {
    return protocol::invite_to_text({bea.indirizzo, bea.dispositivi[0].identita, "Bea", bea.nome_utente,
                                     kAdesso + 60'000, std::nullopt});
  }
  OfferteDettate& offerte() { return dettante ? dettante->offerte : senza_presa; }
  std::uint64_t ora_del_dettante() const { return dettante ? dettante->ora_ms.load() : 1'000; }

  static std::string a_gruppi(const std::string& cifre) {
    return cifre.substr(0, 3) + " " + cifre.substr(3, 3) + "-" + cifre.substr(6);
  }
  // Nine digits that hold but are not these.
  static std::string altre_cifre(const std::string& cifre) {
    std::string altre = cifre;
    while (altre == cifre) altre = new_dictated_digits();
    return altre;
  }

  std::unique_ptr<Dettante> dettante;
  std::unique_ptr<Dettante> telefono;
  OfferteDettate senza_presa;
  ClientDiAda ada;
  trasporto::prova::ServizioVero& s = ada.s;
  Client& client = *ada.client;
  std::shared_ptr<OrologioDiProva>& orologio = ada.orologio;
  // Her second device, a phone, holds none of the offers her first one makes.
  servizio::prova::AccountDiProva bea{"bea", 2};
};

TEST_F(CifreDettateAccettate, TheDigitsOpenBeasInviteAndMakeHerAContact) {
  const NuovoDettato nuovo = detta();
  auto accettato = accetta_cifre_dettate(client, a_gruppi(nuovo.cifre), kAdesso);
  ASSERT_TRUE(accettato) << error_text(accettato.error());
  EXPECT_EQ(*accettato, protocol::address_to_text(bea.indirizzo));
  EXPECT_EQ(viste(kValuta), 1u);
  EXPECT_EQ(dettante->offerte.dictation_attempts_left(dettante->ora_ms), 9U);
  auto store = engine().store.lock();
  auto contatto = *store::get_contact(*store, bea.indirizzo);
  ASSERT_TRUE(contatto);
  EXPECT_EQ(contatto->nome_mostrato, "Bea");
  EXPECT_EQ(contatto->identity, bea.dispositivi[0].identita);
}

TEST_F(CifreDettateAccettate, DigitsThatCannotHoldNeverReachTheService) {
  const NuovoDettato nuovo = detta();
  std::string sbagliata = nuovo.cifre;
  sbagliata[8] = sbagliata[8] == '0' ? '1' : '0';
  struct Caso {
    std::string testo;
    Codice codice;
  };
  for (const Caso& c : std::initializer_list<Caso>{{nuovo.cifre.substr(0, 8), Codice::cifre_non_sono_nove},
                                                   {nuovo.cifre + "1", Codice::cifre_non_sono_nove},
                                                   {a_gruppi(sbagliata), Codice::cifra_non_torna},
                                                   {"Mela, PERA  uva", Codice::cifre_da_versione_precedente},
                                                   {"", Codice::cifre_non_sono_nove}}) {
    auto r = accetta_cifre_dettate(client, c.testo, kAdesso);
    ASSERT_FALSE(r) << c.testo;
    EXPECT_EQ(r.error().codice(), c.codice) << c.testo;
  }
  EXPECT_EQ(viste(kValuta), 0u);
  EXPECT_EQ(dettante->offerte.dictation_attempts_left(dettante->ora_ms), 10U);
}

TEST_F(CifreDettateAccettate, NobodyDictatingIsToldApartFromASilentDevice) {
  const std::string cifre = new_dictated_digits();
  auto nessuno = accetta_cifre_dettate(client, cifre, kAdesso);
  ASSERT_FALSE(nessuno);
  EXPECT_EQ(nessuno.error().codice(), Codice::dettato_nessuno_detta);

  // The invite is left at the service, but bea's device is not there to answer.
  const NuovoDettato nuovo = detta(false);
  auto muta = accetta_cifre_dettate(client, nuovo.cifre, kAdesso);
  ASSERT_FALSE(muta);
  EXPECT_EQ(muta.error().codice(), Codice::dettato_nessuna_risposta);
}

TEST_F(CifreDettateAccettate, TenWrongAttemptsSpendTheOffer) {
  const NuovoDettato nuovo = detta();
  const std::string altre = altre_cifre(nuovo.cifre);
  for (int i = 0; i < 10; ++i) {
    auto r = accetta_cifre_dettate(client, altre, kAdesso);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().codice(), Codice::cifre_non_aprono) << "tentativo " << i;
  }
  auto giuste = accetta_cifre_dettate(client, nuovo.cifre, kAdesso);
  ASSERT_FALSE(giuste);
  EXPECT_EQ(giuste.error().codice(), Codice::dettato_tentativi_esauriti);
}

// Bea's phone is signed in too and is asked as well; it holds no offer and answers with nothing,
// here before her first device answers: that answer does not spend the offer.
TEST_F(CifreDettateAccettate, AnotherDeviceOfTheInviterDoesNotSpendTheOffer) {
  std::promise<void> telefono_ha_risposto;
  const std::shared_future<void> risposto = telefono_ha_risposto.get_future().share();
  telefono = std::make_unique<Dettante>(s.servizio, bea, 1, [&] { telefono_ha_risposto.set_value(); });
  dettante = std::make_unique<Dettante>(s.servizio, bea, 0, [risposto] { risposto.wait(); });
  const NuovoDettato nuovo = detta(false);
  auto accettato = accetta_cifre_dettate(client, a_gruppi(nuovo.cifre), kAdesso);
  ASSERT_TRUE(accettato) << error_text(accettato.error());
  EXPECT_EQ(*accettato, protocol::address_to_text(bea.indirizzo));
}

// Refused for a severed inviter, the digits are kept: once bea is restored the same digits,
// typed another way, are accepted without asking the service again.
TEST_F(CifreDettateAccettate, DigitsOfASeveredInviterWorkAgainOnceRestored) {
  const NuovoDettato nuovo = detta();
  {
    auto store = engine().store.lock();
    ASSERT_TRUE(store::recisione_applica_tx(*store, bea.indirizzo, kAdesso, kAdesso));
  }
  auto reciso = accetta_cifre_dettate(client, nuovo.cifre, kAdesso);
  ASSERT_FALSE(reciso);
  EXPECT_EQ(reciso.error().codice(), Codice::contatto_reciso);
  EXPECT_EQ(engine().contatti.recall_dictated_code(nuovo.cifre, orologio->ms), invito());

  // Still severed: the remembered invite is refused again, and nothing is asked.
  EXPECT_FALSE(accetta_cifre_dettate(client, a_gruppi(nuovo.cifre), kAdesso));
  EXPECT_EQ(viste(kValuta), 1u);
  {
    auto store = engine().store.lock();
    ASSERT_TRUE(store::reciso_ripristina_tx(*store, bea.indirizzo, kAdesso + 1));
  }
  auto accettato = accetta_cifre_dettate(client, a_gruppi(nuovo.cifre), kAdesso);
  ASSERT_TRUE(accettato) << error_text(accettato.error());
  EXPECT_EQ(*accettato, protocol::address_to_text(bea.indirizzo));
  EXPECT_EQ(viste(kValuta), 1u);
  EXPECT_EQ(engine().contatti.recall_dictated_code(nuovo.cifre, orologio->ms), std::nullopt);
}

}  // namespace
}  // namespace qv::client::test
