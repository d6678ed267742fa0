// The desktop's reaction to a detachment: only the store's own record renews the key.

#include <gtest/gtest.h>

#include "avvio/ganci.hpp"
#include "custodia/ambiente.hpp"
#include "custodia/file_di_custodia.hpp"

namespace qv::desktop::test {
namespace {

TEST(Staccato, AnEventTheStoreDoesNotConfirmRenewsAndWipesNothing) {
  Ambiente pc;
  auto nucleo = pc.avvia();
  const auto prima = *nucleo->nucleo_client();
  EXPECT_FALSE(renew_if_detached(*nucleo));
  EXPECT_EQ(*nucleo->nucleo_client(), prima);
  EXPECT_FALSE(read_staccato_time(pc.percorsi));
  EXPECT_TRUE(contiene(pc.registro(), "staccato: il magazzino non lo conferma, la chiave resta"));
}

TEST(Staccato, ADetachmentTheStoreRecordedRenewsTheKey) {
  Ambiente pc;
  auto nucleo = pc.avvia();
  const auto prima = *nucleo->nucleo_client();
  *pc.staccato = 1'700'000'000'000;
  EXPECT_TRUE(renew_if_detached(*nucleo));
  *pc.staccato = std::nullopt;
  EXPECT_EQ(testo_del_guaio(*nucleo), "aperto");
  EXPECT_NE(*nucleo->nucleo_client(), prima);
  EXPECT_EQ(read_staccato_time(pc.percorsi), 1'700'000'000'000u);
}

}  // namespace
}  // namespace qv::desktop::test
