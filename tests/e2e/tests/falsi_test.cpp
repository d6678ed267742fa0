#include <gtest/gtest.h>

#include "due_account.hpp"

namespace qv::e2e {
namespace {

TEST_F(DueAccount, AForgedDeliveryChangesNothingInTheStore) {
  a1.fai("scrivi bruno ciao Bruno");
  ASSERT_TRUE(b1.evento("ricevuto", {"corpo=ciao Bruno"}));
  const auto prima = righe_della_storia(a1.fai("storia " + bruno));
  servizio.controllo("/prova/falsa-la-prossima");
  b1.fai("scrivi " + anna + " vero");
  ASSERT_TRUE(a1.evento("ricevuto", {"corpo=vero"}));
  // The forged copy came just after the true one: a later message shows it was handled.
  b1.fai("scrivi " + anna + " dopo");
  ASSERT_TRUE(a1.evento("ricevuto", {"corpo=dopo"}));
  auto dopo = righe_della_storia(a1.fai("storia " + bruno));
  ASSERT_EQ(dopo.size(), prima.size() + 2);
  EXPECT_EQ(corpo(dopo[dopo.size() - 2]), "vero");
  EXPECT_EQ(corpo(dopo.back()), "dopo");
  dopo.resize(prima.size());
  EXPECT_EQ(dopo, prima);
  EXPECT_EQ(a1.conta("ricevuto", "corpo=vero", 1), 1u);
}

}  // namespace
}  // namespace qv::e2e
