#include "qv/client/gruppi/passo_di_avvio.hpp"

#include <gtest/gtest.h>

#include "prova_client.hpp"
#include "qv/client/engine.hpp"
#include "qv/protocol/gruppi/transizione.hpp"
#include "qv/store/gruppi/transizioni.hpp"

namespace qv::client {
namespace {

// What a process that stopped while holding a recorded change leaves for the next one.
TEST(PassoDiAvvio, HoldsOfAStoppedProcessAreReleasedAndNothingElseIsTouched) {
  test::TemporaryFolder cartella;
  auto client = test::apri(test::config_di_prova(cartella.path / "morvane.db"), {});
  auto store = client.engine().store.lock();
  protocol::Transizione tenuta;
  tenuta.group_id = "ab";
  tenuta.da_epoca = 3;
  tenuta.presa = protocol::Presa{"altro-processo", 99};
  auto libera = tenuta;
  libera.da_epoca = 4;
  libera.presa.reset();
  const std::string illeggibile = "{non e' una transizione";
  ASSERT_TRUE(store::transizione_put(*store, "ab", 3, as_bytes(*protocol::serialize_transizione_json(tenuta))));
  const auto testo_libera = *protocol::serialize_transizione_json(libera);
  ASSERT_TRUE(store::transizione_put(*store, "ab", 4, as_bytes(testo_libera)));
  ASSERT_TRUE(store::transizione_put(*store, "cd", 1, as_bytes(illeggibile)));

  ASSERT_TRUE(start_up_pass()->run(*store));

  auto letta = protocol::parse_transizione_json(**store::transizione_get(*store, "ab", 3));
  ASSERT_TRUE(letta);
  EXPECT_FALSE(letta->presa);
  auto senza_presa = tenuta;
  senza_presa.presa.reset();
  EXPECT_EQ(*letta, senza_presa);
  EXPECT_EQ(**store::transizione_get(*store, "ab", 4), testo_libera);
  EXPECT_EQ(**store::transizione_get(*store, "cd", 1), illeggibile);
}

}  // namespace
}  // namespace qv::client
