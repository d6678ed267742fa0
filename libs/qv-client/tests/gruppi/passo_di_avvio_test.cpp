#include "qv/client/gruppi/passo_di_avvio.hpp"

#include <gtest/gtest.h>

#include "prova_client.hpp"
#include "qv/client/engine.hpp"
#include "qv/protocol/gruppi/transizione.hpp"
#include "qv/protocol/servizio/uscita.hpp"
#include "qv/store/gruppi/transizioni.hpp"
#include "qv/store/messaggi/outbox.hpp"
#include "qv/store/messaggi/senza_frame.hpp"
#include "righe_di_prova.hpp"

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

// A run that stopped while handing rows to the service: every row goes back to the queue, and the
// one whose frame already reached the outbox waits for that frame instead of going out twice.
TEST(PassoDiAvvio, RowsLeftBeingSentGoBackToTheQueue) {
  using store::test::insert_group_message;
  using store::test::insert_message;
  using store::test::kAnna;
  using store::test::state_of;
  test::TemporaryFolder cartella;
  auto client = test::apri(test::config_di_prova(cartella.path / "morvane.db"), {});
  auto store = client.engine().store.lock();
  const auto con_copia = insert_message(*store, kAnna, {.state = "in_invio", .uid = "u-copia"});
  const auto senza_copia = insert_message(*store, kAnna, {.state = "in_invio", .uid = "u-niente"});
  const auto in_arrivo = insert_message(*store, kAnna, {.outgoing = false, .state = "in_invio", .uid = "u-in"});
  const auto di_gruppo = insert_group_message(*store, "g1", {.state = "in_invio", .uid = "u-gruppo"});
  ASSERT_TRUE(store::senza_frame_add(*store, 0, con_copia));
  ASSERT_TRUE(store::senza_frame_add(*store, 0, senza_copia));
  ASSERT_TRUE(store::senza_frame_add(*store, 1, di_gruppo));
  protocol::Uscita::Sigillata sigillata;
  sigillata.uid = "u-copia";
  sigillata.riga = con_copia;
  sigillata.a_due = true;
  const protocol::Uscita uscita{sigillata};
  ASSERT_TRUE(store::outbox_insert(*store, as_bytes(protocol::serialize_uscita(uscita)), 1));
  ASSERT_TRUE(store::outbox_insert(*store, as_bytes(std::string_view("{non e' un'uscita")), 2));

  ASSERT_TRUE(start_up_pass()->run(*store));

  EXPECT_EQ(state_of(*store, 0, con_copia), "in_coda");
  EXPECT_EQ(state_of(*store, 0, senza_copia), "in_coda");
  EXPECT_EQ(state_of(*store, 0, in_arrivo), "in_invio");
  EXPECT_EQ(state_of(*store, 1, di_gruppo), "in_coda");
  EXPECT_FALSE(*store::senza_frame_has(*store, 0, con_copia));
  EXPECT_TRUE(*store::senza_frame_has(*store, 0, senza_copia));
  EXPECT_TRUE(*store::senza_frame_has(*store, 1, di_gruppo));
}

}  // namespace
}  // namespace qv::client
