/*
 * Refusing a message request works only on a contact stored with the request mark. The refusal is
 * recorded on the contact and told to our own devices.
 */
#include "qv/client/facciata/richieste.hpp"

#include <gtest/gtest.h>

#include "facciata_di_prova.hpp"
#include "qv/client/facciata/storia.hpp"

namespace qv::client::test {
namespace {

using Richieste = FacciataTest;

TEST_F(Richieste, RefusingARequestEmptiesItAndTellsOurDevices) {
  auto friendly = contatto("amica");
  messaggio(friendly, 5, "ciao");
  // A contact without the mark gives false, keeps its one message and sends nothing to our
  // devices.
  EXPECT_EQ(rifiuta_richiesta(*client, testo(friendly)), false);
  EXPECT_EQ(messages_before(*client, testo(friendly), std::nullopt, 10).value().size(), 1u);
  EXPECT_TRUE(miei->inviati.empty());

  auto request = contatto("sconosciuta");
  request.richiesta = true;
  salva(request);
  messaggio(request, 5, "compra");
  messaggio(request, 6, "adesso");
  EXPECT_EQ(rifiuta_richiesta(*client, testo(request)), true);
  EXPECT_TRUE(letto(request).rifiutata);
  ASSERT_EQ(miei_stati().size(), 1u);
  EXPECT_EQ(miei_stati()[0].peer, testo(request));
  // Text that is no address gives false as well.
  EXPECT_FALSE(rifiuta_richiesta(*client, "non un indirizzo"));
}

TEST_F(Richieste, NoDictatedInviteLeavesNoAttempts) { EXPECT_EQ(tentativi_dettati_rimasti(*client), std::nullopt); }

}  // namespace
}  // namespace qv::client::test
