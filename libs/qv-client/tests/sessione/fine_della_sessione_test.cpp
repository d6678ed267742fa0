/*
 * Ends a running session in two ways and checks what the client tells of it. A change of
 * transports puts two events in order, the cause and then the plain closing, and sets the offline
 * flag; end_running_session brings no event and leaves the flag alone.
 */
#include "qv/client/sessione.hpp"
#include "qv/client/stato_della_sessione.hpp"

#include "../invio/prova_invio.hpp"

namespace qv::client::test {
namespace {

using FineDellaSessione = InvioColServizio;

TEST_F(FineDellaSessione, ChangedTrustedNamesEndTheSessionTwiceToldAndOffline) {
  connetti();
  // The counter moves before the notification, so whoever wakes on it already finds the new
  // generation.
  engine().net->transports_generation += 1;
  engine().net->transports_changed().notifica();
  ASSERT_TRUE(aspetta([&] { return !engine().session_running; }));
  const auto d = eventi_di<eventi::Disconnected>();
  ASSERT_EQ(d.size(), 2U);
  EXPECT_EQ(d[0].errore->testo, "e cambiato l'elenco delle macchine fidate");
  EXPECT_EQ(d[0].errore->codice, "collegamento_caduto");
  EXPECT_EQ(d[1].errore->testo, "connessione chiusa");
  EXPECT_EQ(d[1].errore->codice, "");
  EXPECT_TRUE(engine().linea.offline);
}

TEST_F(FineDellaSessione, AGenerationMovedOnEndsTheSessionSilentlyAndLeavesTheOfflineFlag) {
  connetti();
  end_running_session(engine());
  ASSERT_TRUE(aspetta([&] { return !engine().session_running; }));
  EXPECT_TRUE(eventi_di<eventi::Disconnected>().empty());
  EXPECT_FALSE(engine().linea.offline);
}

}  // namespace
}  // namespace qv::client::test
