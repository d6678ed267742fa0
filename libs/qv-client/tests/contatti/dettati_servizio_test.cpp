// Two devices meet through the test service with nine dictated digits: the dictating one
// leaves the sealed invite and answers the service's evaluation frames over its websocket;
// the typing one blinds, asks, unblinds and opens.
#include <gtest/gtest.h>

#include "dettante_di_prova.hpp"
#include "sessione/passi.hpp"
#include "contatti/dettati.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/nomi_e_link/invite.hpp"
#include "qv/regole/testo/incolla.hpp"
#include "qv/trasporto/api/inviti.hpp"
#include "servizio_vero.hpp"

namespace qv::client {
namespace {

using servizio::prova::AccountDiProva;
using test::Dettante;

struct Incontro : testing::Test {
  // Declared first so that it outlives the service, whose end closes its socket.
  std::unique_ptr<Dettante> dettante;
  // Members are destroyed in reverse order, so the service goes before `dettante`. Its closing
  // socket makes the dictating thread's read throw, the thread ends, and the join in the
  // destructor returns. In the opposite order that join would wait on a socket still open.
  trasporto::prova::ServizioVero s;
  AccountDiProva ada{"ada"};
  std::unique_ptr<trasporto::NetClient> chi_digita;
  std::string invito;

  void SetUp() override {
    ada.registra(s.servizio.stato());
    chi_digita = trasporto::prova::client_per(s.servizio.indirizzo(), s.servizio.ca_pem());
    protocol::Invite i{ada.indirizzo, ada.dispositivi[0].identita, "Ada", "ada", 0, std::nullopt};
    invito = protocol::invite_to_text(i);
    // The account must be registered by now, because the constructor signs in as `ada` and returns
    // after the service has finished sending its backlog.
    dettante = std::make_unique<Dettante>(s.servizio, ada);
  }

  NuovoDettato detta() {
    // The offer enters the dictating device's table before the envelope is posted, so the device
    // can already answer when the service first asks about that id.
    auto nuovo = new_dictation(dettante->offerte, "digest-ada", invito, dettante->ora_ms);
    EXPECT_TRUE(nuovo);
    auto lasciato = s.corri(trasporto::post_dictated_invite(*s.client, nuovo->id, nuovo->busta, ada.indirizzo,
                                                            ada.dispositivi[0].firma, kVitaDettatoMs));
    EXPECT_TRUE(lasciato) << lasciato.error().text();
    return *nuovo;
  }

  // What the typing side gets for the digits it typed.
  std::expected<protocol::ValutaCodiceResponse, trasporto::ErroreApi> valuta(const Accecato& a) {
    return s.corri(trasporto::evaluate_dictated_point(*chi_digita, to_hex(a.punto)));
  }
};

TEST_F(Incontro, NineDictatedDigitsOpenTheSealedInvite) {
  const NuovoDettato nuovo = detta();
  ASSERT_TRUE(damm_nine_digits_ok(nuovo.cifre));

  // Typed in groups, as in "572 498-139". Blinding is given the bare digits, while opening takes
  // the text as typed and cleans it itself.
  const std::string digitate = nuovo.cifre.substr(0, 3) + " " + nuovo.cifre.substr(3, 3) + "-" + nuovo.cifre.substr(6);
  ASSERT_EQ(classify_dictated_code(digitate), CodiceDigitato::NoveCifre);
  auto accecato = blind_dictated_digits(regole::ascii_digits(digitate));
  ASSERT_TRUE(accecato);
  auto risposta = valuta(*accecato);
  ASSERT_TRUE(risposta) << risposta.error().text();
  ASSERT_EQ(risposta->righe.size(), 1U);
  EXPECT_EQ(risposta->mute, 0U);

  const auto righe = unblind_dictated_rows(accecato->r, risposta->righe);
  const auto aperto = open_dictated_rows(digitate, righe);
  ASSERT_TRUE(std::holds_alternative<std::string>(aperto));
  auto letto = protocol::parse_invite(std::get<std::string>(aperto));
  ASSERT_TRUE(letto) << letto.error().text();
  EXPECT_EQ(letto->address, ada.indirizzo);
  EXPECT_EQ(letto->identity, ada.dispositivi[0].identita);
  // The single evaluation cost one attempt of ten. Opening happens on the typing side and costs
  // none.
  EXPECT_EQ(dettante->offerte.dictation_attempts_left(dettante->ora_ms), 9U);
}

TEST_F(Incontro, WrongDigitsOpenNothingAndTheEleventhAttemptGetsNoAnswer) {
  const NuovoDettato nuovo = detta();
  // Both alternatives have a valid check digit and one is certain to differ from the drawn code,
  // so the failure comes from the seal and not from the digit check.
  const std::string sbagliate = nuovo.cifre == "000000000" ? "572498139" : "000000000";
  for (int i = 0; i < 10; ++i) {
    auto accecato = blind_dictated_digits(sbagliate);
    auto risposta = valuta(*accecato);
    ASSERT_TRUE(risposta) << risposta.error().text();
    // Wrong digits still get their row back: the dictating side sees a blinded point and cannot
    // tell, so it is the opening that fails.
    ASSERT_EQ(risposta->righe.size(), 1U) << "tentativo " << i;
    EXPECT_EQ(std::get<CifreNonAprono>(open_dictated_rows(sbagliate, unblind_dictated_rows(accecato->r, risposta->righe))),
              CifreNonAprono::NessunaRiga);
  }
  // Ten answered: even the right digits get nothing now.
  auto accecato = blind_dictated_digits(nuovo.cifre);
  auto risposta = valuta(*accecato);
  ASSERT_TRUE(risposta);
  EXPECT_TRUE(risposta->righe.empty());
  EXPECT_EQ(risposta->esaurite, 1U);
  EXPECT_EQ(dettante->offerte.dictation_attempts_left(dettante->ora_ms), 0U);
}

TEST_F(Incontro, AfterFiveMinutesTheOfferAnswersNothing) {
  const NuovoDettato nuovo = detta();
  // Just the dictating device's clock moves, to the expiry exactly, where the offer is already
  // dead. The service counts it under `esaurite`, as it does an offer with no attempts left.
  dettante->ora_ms = nuovo.scade_ms;
  auto risposta = valuta(*blind_dictated_digits(nuovo.cifre));
  ASSERT_TRUE(risposta);
  EXPECT_TRUE(risposta->righe.empty());
  EXPECT_EQ(risposta->esaurite, 1U);
}

}  // namespace
}  // namespace qv::client
