#include "qv/client/gruppi.hpp"

#include <gtest/gtest.h>

#include "prova_client.hpp"
#include "qv/client/engine.hpp"
#include "qv/protocol/gruppi/transizione.hpp"
#include "qv/protocol/servizio/uscita.hpp"
#include "qv/store/allegati/caricamenti.hpp"
#include "qv/store/gruppi/transizioni.hpp"
#include "qv/store/messaggi/eliminazioni.hpp"
#include "qv/store/messaggi/outbox.hpp"
#include "qv/store/messaggi/senza_frame.hpp"
#include "righe_di_prova.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client {
namespace {

// What a process that stopped while holding a recorded change leaves for the next one.
TEST(PassoDiAvvio, HoldsOfAStoppedProcessAreReleasedAndNothingElseIsTouched) {
  test::TemporaryFolder cartella;
  auto client = test::apri(test::config_di_prova(cartella.path / "morvane.db"), {});
  auto store = test_engine(client).store.lock();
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
  auto store = test_engine(client).store.lock();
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

// What an earlier run left of its deletions for everyone and its uploads, and what the pass makes
// of it. Each row stands for one case, so that the tests read the outcome per row.
struct Lasciato {
  std::int64_t mai_partito = 0;
  std::int64_t partito = 0;
  std::string in_coda = std::string(32, 'c');
  std::string in_invio = std::string(32, 'i');
  std::string di_gruppo = std::string(32, 'g');
  std::string inviato = std::string(32, 'v');
  std::string di_nessuno = std::string(32, 'n');
};

Lasciato leave_work_behind(store::Store& store) {
  using store::test::allegato;
  using store::test::insert_group_message;
  using store::test::insert_message;
  using store::test::kAnna;
  Lasciato l;
  l.mai_partito = insert_message(store, kAnna, {.state = "in_invio", .uid = "u-mai"});
  EXPECT_TRUE(store::senza_frame_add(store, 0, l.mai_partito));
  l.partito = insert_message(store, kAnna, {.state = "inviato", .uid = "u-partito"});
  EXPECT_TRUE(store::eliminazione_per_tutti_put(store, {l.mai_partito, "anna", "u-mai", false}));
  EXPECT_TRUE(store::eliminazione_per_tutti_put(store, {l.partito, "anna", "u-partito", false}));
  insert_message(store, kAnna, {.state = "in_coda", .uid = "u-coda", .attachment = allegato(l.in_coda)});
  insert_message(store, kAnna, {.state = "in_invio", .uid = "u-invio", .attachment = allegato(l.in_invio)});
  insert_group_message(store, "g1", {.state = "in_coda", .uid = "u-gruppo", .attachment = allegato(l.di_gruppo)});
  insert_message(store, kAnna, {.state = "inviato", .uid = "u-inviato", .attachment = allegato(l.inviato)});
  for (const auto& id : {l.in_coda, l.in_invio, l.di_gruppo, l.inviato, l.di_nessuno}) {
    EXPECT_TRUE(store::caricamento_put(store, {id, "gettone-" + id, 600, false}));
  }
  return l;
}

// A deletion of a message that never left is settled without a word to anyone; one of a message
// that did leave waits, marked as gone out, for the first session. An upload stays while an
// outgoing row still waits for it, and goes otherwise.
TEST(PassoDiAvvio, DeletionsAndUploadsOfAnEarlierRunAreSettled) {
  test::TemporaryFolder cartella;
  auto client = test::apri(test::config_di_prova(cartella.path / "morvane.db"), {});
  auto store = test_engine(client).store.lock();
  const auto l = leave_work_behind(*store);

  ASSERT_TRUE(start_up_pass()->run(*store));

  EXPECT_FALSE(*store::eliminazione_per_tutti_get(*store, l.mai_partito));
  EXPECT_EQ(store::test::state_of(*store, 0, l.mai_partito), "non_inviato");
  const auto rimasta = *store::eliminazione_per_tutti_get(*store, l.partito);
  ASSERT_TRUE(rimasta);
  EXPECT_TRUE(rimasta->uscita);
  for (const auto& id : {l.in_coda, l.in_invio, l.di_gruppo}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(*store::caricamento_get(*store, id));
  }
  for (const auto& id : {l.inviato, l.di_nessuno}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(*store::caricamento_get(*store, id));
    EXPECT_TRUE(*store::abandoned_upload_of(*store, id));
  }
}

// Does the whole pass, then stops as a process killed before its commit would.
struct PassoInterrotto final : StartupPass {
  store::Result<void> run(store::Store& store) override {
    if (auto done = start_up_pass()->run(store); !done) return done;
    return std::unexpected(store::StoreError::cannot_open());
  }
};

struct PassoNullo final : StartupPass {
  store::Result<void> run(store::Store&) override { return {}; }
};

// The pass is one transaction: a run stopped before its end keeps none of its writes, and the
// next open does the same work once.
TEST(PassoDiAvvio, APassStoppedBeforeItsEndKeepsNothing) {
  test::TemporaryFolder cartella;
  const auto db = cartella.path / "morvane.db";
  Lasciato l;
  {
    auto client = test::apri(test::config_di_prova(db), {});
    l = leave_work_behind(*test_engine(client).store.lock());
  }
  EXPECT_FALSE(open_client(test::config_di_prova(db), test::chiave_di_prova(),
                           test::con_passo(std::make_shared<PassoInterrotto>())));
  {
    auto client = test::apri(test::config_di_prova(db), test::con_passo(std::make_shared<PassoNullo>()));
    auto store = test_engine(client).store.lock();
    EXPECT_EQ(store::test::state_of(*store, 0, l.mai_partito), "in_invio");
    EXPECT_FALSE((*store::eliminazione_per_tutti_get(*store, l.partito))->uscita);
    EXPECT_TRUE(*store::eliminazione_per_tutti_get(*store, l.mai_partito));
    EXPECT_TRUE(*store::caricamento_get(*store, l.di_nessuno));
  }
  auto client = test::apri(test::config_di_prova(db), {});
  auto store = test_engine(client).store.lock();
  EXPECT_EQ(store::test::state_of(*store, 0, l.mai_partito), "non_inviato");
  EXPECT_TRUE((*store::eliminazione_per_tutti_get(*store, l.partito))->uscita);
  EXPECT_TRUE(*store::abandoned_upload_of(*store, l.di_nessuno));
}

}  // namespace
}  // namespace qv::client
