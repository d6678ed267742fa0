#include "ricezione/apertura.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "prova_ricezione.hpp"
#include "qv/client/invio/righe.hpp"
#include "qv/client/messaggi/righe.hpp"
#include "qv/client/stato_della_sessione.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/store/messaggi/righe.hpp"
#include "qv/store/messaggi/senza_frame.hpp"

namespace qv::client::test {
namespace {

// A message written to anna while no session with her existed waits, queued, for one.
struct RigaInAttesa : ::testing::Test {
  RigaInAttesa() {
    *io.engine().linea.sender.lock() = std::make_shared<CasellaDellaSessione>();
    const protocol::MessageBody body{protocol::MessageBody::Text{"ciao", std::nullopt, std::nullopt, {}, std::nullopt}};
    const std::optional<protocol::AttachmentRef> none;
    const std::string uid = fresh_uuid_text();
    riga = *write_sending_row(io.engine(), {anna.io.indirizzo, body, uid, none, store::kInInvio}, false);
    EXPECT_TRUE(*store::row_requeue(*io.engine().store.lock(), 0, riga));
    EXPECT_TRUE(*store::senza_frame_peer_has_queued(*io.engine().store.lock(), anna.io.indirizzo));
  }
  std::string stato() { return (*store::get_message(*io.engine().store.lock(), riga))->state; }

  Ricevente io;
  Scrivente anna{io.bundle};
  std::int64_t riga = 0;
  EventiVisti visti;
};

TEST_F(RigaInAttesa, TheSessionHerFirstMessageOpensSetsTheQueuedRowGoing) {
  ASSERT_TRUE(io.ricevi(anna, anna.scrivi("ciao a te")));
  // The send worker takes the row up: it no longer just waits in the queue.
  EXPECT_TRUE(visti.aspetta(io.engine(), [&] { return stato() != store::kInCoda; })) << stato();
}

}  // namespace
}  // namespace qv::client::test
