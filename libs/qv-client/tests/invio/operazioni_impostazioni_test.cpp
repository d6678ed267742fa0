/*
 * Checks how conversation settings behave when the message that carries them fails to leave. Each
 * test replaces the engine's send port with a PortaDiProva, whose riesce flag decides the outcome
 * and whose mandati list keeps what was sent. The screenshot ban is stored only after a successful
 * send, while the disappearing timer is stored and reported even though the call fails.
 */
#include "invio/operazioni.hpp"

#include <memory>
#include <vector>

#include "porta_di_prova.hpp"
#include "prova_operazioni.hpp"
#include "qv/client/invio.hpp"
#include "qv/store/contatti/impostazioni_conversazione.hpp"

namespace qv::client::test {
namespace {

using B = protocol::MessageBody;

TEST_F(Operazioni, TheScreenshotBanIsRecordedOnlyOnceThePeerWasTold) {
  auto& p = pari("bea", 1);
  auto porta = std::make_shared<PortaDiProva>();
  engine().porta_di_invio = porta;
  porta->riesce = false;
  EXPECT_FALSE(corri(set_screenshot_ban(engine(), "bea", true)));
  EXPECT_FALSE(store::niente_schermate_get(*engine().store.lock(), p.indirizzo())->mio);
  EXPECT_EQ(quanti<eventi::NienteSchermate>(), 0U);

  porta->riesce = true;
  ASSERT_TRUE(corri(set_screenshot_ban(engine(), "bea", true)));
  EXPECT_TRUE(store::niente_schermate_get(*engine().store.lock(), p.indirizzo())->mio);
  // Comparing the entire list shows that two calls gave one event, from the one that succeeded.
  EXPECT_EQ(eventi_di<eventi::NienteSchermate>(),
            (std::vector<eventi::NienteSchermate>{{protocol::address_to_text(p.indirizzo()), true, true, false}}));
  EXPECT_EQ(porta->mandati.back().second, (B{B::NienteSchermate{true}}));
}

TEST_F(Operazioni, TheTimerStaysSetWhenItsMessageCannotLeave) {
  auto& p = pari("bea", 1);
  auto porta = std::make_shared<PortaDiProva>();
  engine().porta_di_invio = porta;
  porta->riesce = false;
  // A failure here does not mean nothing changed: 3600 is already stored and its event raised.
  EXPECT_FALSE(corri(set_disappearing_timer(engine(), "bea", 3600)));
  EXPECT_EQ(*store::conversation_timer_get(*engine().store.lock(), p.indirizzo()), 3600U);
  EXPECT_EQ(eventi_di<eventi::TimerChanged>(),
            (std::vector<eventi::TimerChanged>{{protocol::address_to_text(p.indirizzo()), 3600, true}}));

  auto ignoto = corri(set_disappearing_timer(engine(), "nessuno", 60));
  ASSERT_FALSE(ignoto);
  EXPECT_EQ(ignoto.error().codice(), Codice::contatto_sconosciuto);
  // Still the one event from the 3600 call; the unknown contact added none.
  EXPECT_EQ(quanti<eventi::TimerChanged>(), 1U);

  // Receipts for nothing send nothing; a typing stop is still a message.
  porta->riesce = true;
  // Taken as a baseline so that the empty receipt list can be shown to add nothing.
  const auto mandati = porta->mandati.size();
  EXPECT_TRUE(corri(send_read_receipts(engine(), "bea", {})));
  EXPECT_EQ(porta->mandati.size(), mandati);
  EXPECT_TRUE(corri(send_typing(engine(), "bea", false)));
  EXPECT_EQ(porta->mandati.back().second, (B{B::Typing{false}}));
}

}  // namespace
}  // namespace qv::client::test
