#include "qv/client/facciata/identita_propria.hpp"

#include <gtest/gtest.h>

#include "../chiavi/prova_chiavi.hpp"
#include "qv/store/account/account.hpp"
#include "qv/store/account/identita.hpp"

namespace qv::client {
namespace {

using servizio::prova::AccountDiProva;

// This device is the account's second one: the account key and its DH key are the first's.
struct IdentitaPropria : ::testing::Test {
  IdentitaPropria() {
    noi.registra(t.servizio.stato());
    auto store = t.engine().store.lock();
    EXPECT_TRUE(store::identity_save(*store, noi.indirizzo, "noi", SecretKey32(noi.dispositivi[1].firma.view()),
                                     servizio::prova::seme_casuale()));
    // Linking told it the account key, not the account's whole identity.
    EXPECT_TRUE(store::chiave_account_put(*store, noi.chiave(), std::nullopt));
  }
  std::size_t richieste() { return t.servizio.stato().controlli().viste().size(); }

  test::ClientColServizio t;
  AccountDiProva noi{"noi", 2};
};

TEST_F(IdentitaPropria, ASecondDeviceLearnsTheAccountIdentityFromItsListOnce) {
  t.servizio.stato().controlli().azzera();
  auto prima = own_account_key(t.client);
  ASSERT_TRUE(prima) << error_text(prima.error());
  EXPECT_EQ(prima->address, noi.indirizzo);
  EXPECT_EQ(prima->identity, noi.dispositivi.front().identita);
  const auto dopo_la_prima = richieste();
  EXPECT_GT(dopo_la_prima, 0u);

  // Recorded: the second answer comes from the store.
  auto seconda = own_account_key(t.client);
  ASSERT_TRUE(seconda);
  EXPECT_EQ(seconda->identity, noi.dispositivi.front().identita);
  EXPECT_EQ(richieste(), dopo_la_prima);
}

TEST_F(IdentitaPropria, WithoutAnIdentityNothingIsAsked) {
  test::ClientColServizio vuoto;
  vuoto.servizio.stato().controlli().azzera();
  auto chiave = own_account_key(vuoto.client);
  ASSERT_FALSE(chiave);
  EXPECT_EQ(error_code(chiave.error()), "non_registrato");
  EXPECT_TRUE(vuoto.servizio.stato().controlli().viste().empty());
}

}  // namespace
}  // namespace qv::client
