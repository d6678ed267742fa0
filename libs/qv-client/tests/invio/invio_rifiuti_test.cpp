#include "invio/ingresso.hpp"

#include <functional>
#include <string>

#include "prova_invio.hpp"
#include "qv/store/account/trasparenza.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "qv/store/messaggi/outbox.hpp"

namespace qv::client::test {
namespace {

using B = protocol::MessageBody;

using Rifiuti = InvioColServizio;

TEST_F(Rifiuti, EachRefusalHasItsErrorAndWritesNothing) {
  const auto ora = orologio->unix_ms();
  const struct {
    const char* name;
    std::function<void(store::Store&, protocol::Contact&)> prepara;
    std::string testo;
    Codice codice;
  } cases[] = {
      {"vuoto", [](auto&, auto&) {}, "  \n ", Codice::messaggio_vuoto},
      {"nome ambiguo",
       [](store::Store& s, protocol::Contact& c) {
         auto altro = c;
         altro.address.aci = Uuid::random();
         ASSERT_TRUE(store::put_contact(s, altro, 2));
       },
       "ciao", Codice::backup},
      {"reciso",
       [&](store::Store& s, protocol::Contact& c) {
         ASSERT_TRUE(store::recisione_applica_tx(s, c.address, ora, ora));
       },
       "ciao", Codice::contatto_reciso},
      {"bloccato", [](auto&, protocol::Contact& c) { c.blocked = true; }, "ciao", Codice::bloccato},
      {"pausa mia", [&](auto&, protocol::Contact& c) { c.pausa_fino_ms = ora + 60'000; }, "ciao", Codice::pausa_mia},
      {"pausa sua", [&](auto&, protocol::Contact& c) { c.sua_pausa_fino_ms = ora + 60'000; }, "ciao", Codice::pausa_sua},
      {"allarme",
       [](store::Store& s, auto&) {
         ASSERT_TRUE(store::kt_alarm_set_once(s, R"({"codice":"vista_divisa_due_radici","pezzi":["Bea"]})"));
       },
       "ciao", Codice::vista_divisa_due_radici},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& p = pari(std::string("bea") + std::to_string(pari_.size()), 1);
    {
      auto st = engine().store.lock();
      auto contatto = **store::get_contact(*st, p.indirizzo());
      c.prepara(*st, contatto);
      ASSERT_TRUE(store::put_contact(*st, contatto, 1));
    }
    auto esito = scrivi(p, c.testo);
    ASSERT_FALSE(esito);
    EXPECT_EQ(esito.error().codice(), c.codice) << error_text(esito.error());
    EXPECT_EQ(quanti<eventi::MessageQueued>(), 0U);
    EXPECT_EQ(*store::outbox_count(*engine().store.lock()), 0);
    raccogli_consegne(p);
    EXPECT_TRUE(p.ricevuti.empty());
    (void)store::meta_delete(*engine().store.lock(), "kt_alarm");
  }
}

TEST_F(Rifiuti, ARequestNotYetAcceptedRefusesAReceipt) {
  auto& p = pari("bea", 1);
  {
    auto st = engine().store.lock();
    auto contatto = **store::get_contact(*st, p.indirizzo());
    contatto.richiesta = true;
    ASSERT_TRUE(store::put_contact(*st, contatto, 1));
  }
  auto esito = corri(send_to_peer(condiviso(), {SendTarget{SendTarget::ByName{"bea"}}, B{B::Receipt{{"x"}}}}));
  ASSERT_FALSE(esito);
  EXPECT_EQ(esito.error(), errore<Codice::richiesta_da_accettare>("bea"));
}

}  // namespace
}  // namespace qv::client::test
