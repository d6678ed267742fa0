/*
 * Checks which prekeys accepting an initial message uses up, and when it is refused. A Ricevente
 * holds the secrets, a Scrivente opens a session on its bundle, and accetta runs the acceptance
 * directly, without the rest of the delivery.
 */
#include "ricezione/risposta.hpp"

#include <gtest/gtest.h>

#include "prova_ricezione.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/comune.hpp"

namespace qv::client {
namespace {

using store::PrekeyKind;
using test::Ricevente;
using test::Scrivente;

// Works on its own copy, so the Ricevente's bundle keeps its one-time prekey.
protocol::PreKeyBundle senza_una_volta(protocol::PreKeyBundle b) {
  b.one_time_prekey.reset();
  return b;
}

std::expected<protocol::OneToOneSession, ClientError> accetta(Ricevente& r, const Scrivente& da) {
  // The identity is loaded before the store is locked for the acceptance.
  auto own = load_own_identity(r.engine());
  auto store = r.engine().store.lock();
  return accept_initial_message(*store, own->address, *own, *da.sessione.iniziale);
}

TEST(Risposta, SenzaPrekeyUnaVoltaSiConsumaSoloLaKem) {
  Ricevente r;
  Scrivente da(senza_una_volta(r.bundle));
  ASSERT_TRUE(accetta(r, da));
  EXPECT_TRUE(r.prekey(PrekeyKind::Signed, test::kFirmata));
  // Still there because the message did not name it, not because one-time prekeys are kept.
  EXPECT_TRUE(r.prekey(PrekeyKind::OneTime, test::kUnaVolta));
  EXPECT_FALSE(r.prekey(PrekeyKind::Kem, test::kKem));
}

TEST(Risposta, LaKemDiRiservaResta) {
  Ricevente r;
  {
    auto store = r.engine().store.lock();
    // Marks the KEM prekey as last resort; without this the first acceptance would consume it, as
    // in the test above, and the second would fail.
    ASSERT_TRUE(store::id_last_resort_put(*store, test::kKem));
  }
  Scrivente prima(senza_una_volta(r.bundle));
  Scrivente seconda(senza_una_volta(r.bundle));
  ASSERT_TRUE(accetta(r, prima));
  ASSERT_TRUE(accetta(r, seconda));
  EXPECT_TRUE(r.prekey(PrekeyKind::Kem, test::kKem));
  EXPECT_TRUE(r.prekey(PrekeyKind::Signed, test::kFirmata));
}

TEST(Risposta, UnaPrekeyUnaVoltaGiaUsataNonCombacia) {
  Ricevente r;
  {
    auto store = r.engine().store.lock();
    // With the KEM prekey kept, the used one-time prekey is the one thing the second sender lacks.
    ASSERT_TRUE(store::id_last_resort_put(*store, test::kKem));
  }
  Scrivente prima(r.bundle);
  Scrivente seconda(r.bundle);
  ASSERT_TRUE(accetta(r, prima));
  auto esito = accetta(r, seconda);
  ASSERT_FALSE(esito);
  EXPECT_EQ(error_text(esito.error()), "incoerenza sulle prekey fra messaggio e materiale locale");
}

TEST(Risposta, LePrekeyCiSonoSoloDellaLoroMisura) {
  Ricevente r;
  Scrivente da(r.bundle);
  {
    auto store = r.engine().store.lock();
    EXPECT_TRUE(initial_prekeys_present(*store, *da.sessione.iniziale));
    // The secret is present under the right id but has a length the check does not accept, so
    // being in the store is not enough.
    const Bytes corta(2399, 7);
    ASSERT_TRUE(store::prekey_secret_put(*store, PrekeyKind::Kem, test::kKem, corta));
    EXPECT_FALSE(initial_prekeys_present(*store, *da.sessione.iniziale));
  }
  // accetta takes the store lock itself, hence the block closed above. The acceptance refuses the
  // short secret too, with a protocol error.
  auto esito = accetta(r, da);
  ASSERT_FALSE(esito);
  EXPECT_EQ(esito.error().codice(), Codice::protocollo);
}

}  // namespace
}  // namespace qv::client
