// The account's device list as the service serves it, checked against the account key.
#include "qv/client/facciata/dispositivi_dell_account.hpp"

#include <gtest/gtest.h>

#include "servizio_di_prova.hpp"

namespace qv::client::test {
namespace {

using DispositiviDellAccount = ServizioTest;

TEST_F(DispositiviDellAccount, TheVerifiedListIsGivenWholeAndAFailedRequestIsNotAnsweredFromTheStore) {
  auto elenco = list_account_devices(*client);
  ASSERT_TRUE(elenco) << error_text(elenco.error());
  EXPECT_EQ(*elenco, ada.elenco.devices);

  s.servizio.stato().controlli().imponi({"/v1/devices", 503, "", "giu", 1});
  auto guasto = list_account_devices(*client);
  ASSERT_FALSE(guasto);
  EXPECT_EQ(guasto.error().codice(), Codice::server);

  // A list that the account key did not sign is refused.
  auto altro = ada.elenco;
  altro.devices.front().name = "cambiato";
  s.servizio.stato().servi_elenco(altro);
  EXPECT_FALSE(list_account_devices(*client));
}

}  // namespace
}  // namespace qv::client::test
