#include <gtest/gtest.h>

#include "../chiavi/prova_chiavi.hpp"
#include "prova_ricezione.hpp"
#include "ricezione/mittente.hpp"
#include "ricezione/stato_dell_area.hpp"
#include "qv/store/contatti/contatti.hpp"

namespace qv::client {
namespace {

using test::Dispositivo;
using test::Scrivente;

// A contact known under keys it no longer has, writing from a device whose new keys its account
// publishes; the account key stays the same.
struct IdentitaCambiata : ::testing::Test {
  IdentitaCambiata() {
    stato_di(t.engine().ricezione).elaborazione = elaborazione;
    bundle = test::prepara(t.engine(), noi);
    contatto.address = anna.indirizzo;
    contatto.username = "anna";
    contatto.identity = {anna.pubblica().verifying, crypto::x25519_public(servizio::prova::seme_casuale())};
    auto store = t.engine().store.lock();
    EXPECT_TRUE(store::put_contact(*store, contatto, 1));
  }

  // The account's list: the sending device with the new keys, and the old keys on another entry;
  // with `altro`, a linked device of the account beside them.
  void pubblica(bool nuova_revocata, const Dispositivo* altro = nullptr) {
    servizio::prova::AccountDiProva account("anna");
    account.indirizzo = anna.indirizzo;
    account.dispositivi = {{anna.id, anna.chiavi.signing_seed, anna.pubblica()}};
    account.firma_elenco(1);
    std::vector<protocol::DeviceEntry> voci{
        {anna.id, anna.pubblica(), "nuovo", 1000, nuova_revocata ? std::optional<std::uint64_t>(2000) : std::nullopt, 0, 0},
        {Uuid::random(), contatto.identity, "vecchio", 900, 1500, 0, 0}};
    if (altro) voci.push_back({altro->id, altro->pubblica(), "tablet", 1100, std::nullopt, 0, 0});
    account.elenco = protocol::sign_device_list(anna.indirizzo, 2, std::move(voci), 3000, anna.chiavi.signing_seed);
    account.registra(t.servizio.stato());
  }

  std::expected<void, ClientError> ricevi(const Dispositivo* mittente = nullptr) {
    const Dispositivo& chi = mittente ? *mittente : anna;
    Scrivente da(bundle, std::nullopt, chi);
    const auto busta = da.scrivi("sono io");
    return t.corri(receive_delivery(t.engine(), anna.indirizzo, chi.id, busta, da.sessione.iniziale, t.orologio->ms));
  }
  protocol::Contact salvato() {
    auto store = t.engine().store.lock();
    return **store::get_contact(*store, anna.indirizzo);
  }

  test::ClientColServizio t;
  std::shared_ptr<test::ElaborazioneDiProva> elaborazione = std::make_shared<test::ElaborazioneDiProva>();
  Dispositivo noi;
  Dispositivo anna;
  protocol::PreKeyBundle bundle;
  protocol::Contact contatto;
};

TEST_F(IdentitaCambiata, IlRegistroProvaLaChiaveEIlDispositivoMostraLeNuove) {
  pubblica(false);
  auto esito = ricevi();
  ASSERT_TRUE(esito) << error_text(esito.error());
  EXPECT_EQ(salvato().identity, anna.pubblica());
  // Only the exchange key moved: the account key, and so the safety number, stays.
  EXPECT_EQ(test::quanti<eventi::SafetyNumberChanged>(drain_events(t.engine())), 0);
}

TEST_F(IdentitaCambiata, DaUnDispositivoCollegatoIlContattoRestaSottoLaChiaveDellAccount) {
  Dispositivo tablet;
  tablet.indirizzo = anna.indirizzo;
  pubblica(false, &tablet);
  auto esito = ricevi(&tablet);
  ASSERT_TRUE(esito) << error_text(esito.error());
  // The account's entry, never the tablet's own keys.
  EXPECT_EQ(salvato().identity, anna.pubblica());
}

TEST_F(IdentitaCambiata, LeNuoveChiaviSuUnaVoceRevocataSiRifiutano) {
  pubblica(true);
  auto esito = ricevi();
  ASSERT_FALSE(esito);
  EXPECT_EQ(esito.error().codice(), Codice::elenco_dispositivi);
  EXPECT_EQ(error_text(esito.error()),
            "elenco dei dispositivi non attendibile: «anna» ha scritto con un'identita diversa da quella che "
            "conoscevamo, e non si sostituisce da sola. Se ha reinstallato l'app e normale: azzera la conversazione e "
            "riscrivigli, poi confronta il numero di sicurezza a voce. Se non l'ha reinstallata, qualcuno si e messo in "
            "mezzo.");
  EXPECT_EQ(salvato().identity, contatto.identity);
}

TEST_F(IdentitaCambiata, SenzaAccountAlServizioSiRifiuta) {
  auto esito = ricevi();
  ASSERT_FALSE(esito);
  EXPECT_EQ(esito.error().codice(), Codice::elenco_dispositivi);
}

}  // namespace
}  // namespace qv::client
