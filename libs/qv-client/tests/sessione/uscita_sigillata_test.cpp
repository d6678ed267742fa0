/*
 * Checks what a run of the outbox does with sealed entries, which are posted to the service
 * instead of written to the socket. A test queues entries, sets the answers for /v1/sealed, calls
 * flush() and then reads three things: the attempts left in the outbox, the frames that reached
 * presa and the error events. All three carry over from one run to the next, so cases sharing a
 * fixture call svuota() first.
 */
#include "sessione/uscita.hpp"

#include <algorithm>

#include "../invio/prova_invio.hpp"
#include "dispositivi/guardia.hpp"
#include "qv/protocol/servizio/uscita.hpp"
#include "qv/servizio/controlli.hpp"
#include "qv/store/messaggi/outbox.hpp"

namespace qv::client::test {
namespace {

// Sealed entries posted to the test service, each followed by a socket entry that shows whether
// the run went on past it.
struct UsciteColServizio : InvioColServizio {
  std::int64_t sigillata(std::string uid) {
    protocol::SealedSendRequest richiesta;
    // Borrows the fixed recipient of invio(), so sealed and socket entries go to the same address.
    richiesta.to = std::get<protocol::ClientFrame::Send>(invio("x").value).to;
    return accoda(*engine().store.lock(),
                  protocol::Uscita{protocol::Uscita::Sigillata{richiesta, std::move(uid), std::nullopt, true, std::nullopt}});
  }
  void flush() { (void)corri(flush_outbox(engine(), presa)); }
  std::vector<std::int64_t> ids() {
    const auto entries = *store::outbox_list(*engine().store.lock());
    std::vector<std::int64_t> out;
    for (const auto& e : entries) out.push_back(e.id);
    return out;
  }
  std::optional<std::uint32_t> tentativi(std::int64_t id) {
    // The listing is checked first because the attempt count also reads as 0 for a row that has
    // been deleted; nullopt keeps "gone" apart from "never counted".
    if (!std::ranges::count(ids(), id)) return std::nullopt;
    return *store::outbox_tentativi_get(*engine().store.lock(), id);
  }
  std::vector<std::string> errori() {
    std::vector<std::string> out;
    // Draining takes the events out, so a second call sees only newer ones, and events other than
    // errors are dropped here.
    for (const auto& e : drain_events(engine())) {
      if (const auto* x = std::get_if<eventi::Errore>(&e)) out.push_back(x->errore.testo);
    }
    return out;
  }
  void svuota() {
    for (const auto id : ids()) ASSERT_TRUE(store::outbox_delete(*engine().store.lock(), id));
    presa.scritti.clear();
    (void)drain_events(engine());
  }

  PresaFinta presa;
};

TEST_F(UsciteColServizio, ADeviceThatMayNotSignPostsNoSealedEntry) {
  const auto id = sigillata("trattenuta");
  {
    // A re-entry under way: nothing may go out in the account's name.
    RientroInCorso rientro(engine());
    flush();
    EXPECT_EQ(corri(retry_sealed_entries(engine())), 0u);
  }
  // The entry still being queued would not prove that nothing was posted: a plain 503 also leaves
  // it there with 0 attempts. So the requests the service saw are read instead.
  const auto viste = servizio.stato().controlli().viste();
  EXPECT_TRUE(std::ranges::none_of(viste, [](const std::string& v) { return v.find("/v1/sealed") != std::string::npos; }));
  EXPECT_EQ(tentativi(id), 0u) << "the entry stays for later";
  flush();
  EXPECT_EQ(tentativi(id), std::nullopt) << "once the device may sign again, it goes";
}

TEST_F(UsciteColServizio, EachAnswerToASealedEntryKeepsEndsOrGivesItUp) {
  const std::string lasciata = "un messaggio in coda non è stato consegnato: ";
  // A plain 503 or a 429 leaves the count alone and stops the run. An uncertain answer adds one
  // attempt and lets the run go on, 0 to 1 or 2 to 3. With 4 attempts already counted, the fifth
  // uncertain answer removes the entry and raises an error, while a 400 removes it at the first
  // answer.
  const struct {
    const char* name;
    unsigned stato;
    std::string codice;
    std::uint32_t prima;
    // The attempts counted after the run; none when the entry is gone.
    std::optional<std::uint32_t> dopo;
    bool prosegue;
    // The start of the expected error text; empty means that no error may be raised.
    std::string errore;
  } cases[] = {
      {"occupato", 503, "", 0, 0, false, ""},
      {"troppe richieste", 429, "", 0, 0, false, ""},
      {"gateway: esito incerto", 502, "", 0, 1, true, ""},
      {"esito incerto dichiarato", 503, "esito_incerto", 2, 3, true, ""},
      {"quinta risposta incerta", 504, "", 4, std::nullopt, true,
       lasciata + "il server non ha mai confermato la consegna, dopo 5 risposte incerte ("},
      {"rifiutata", 400, "richiesta", 0, std::nullopt, true, lasciata + "il server ha rifiutato (400): "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    svuota();
    servizio.stato().controlli().imponi({"/v1/sealed", c.stato, c.codice, "risposta di prova", 1});
    const auto id = sigillata(c.name);
    // Brings the entry to its earlier count directly, without a run for each attempt.
    for (std::uint32_t i = 0; i < c.prima; ++i) ASSERT_TRUE(store::outbox_tentativi_bump(*engine().store.lock(), id));
    accoda_frame(*engine().store.lock(), invio(c.name));
    flush();
    EXPECT_EQ(tentativi(id), c.dopo);
    EXPECT_EQ(!presa.scritti.empty(), c.prosegue);
    const auto e = errori();
    if (c.errore.empty()) {
      EXPECT_TRUE(e.empty());
    } else {
      ASSERT_EQ(e.size(), 1U);
      EXPECT_TRUE(e[0].starts_with(c.errore)) << e[0];
    }
  }
}

TEST_F(UsciteColServizio, TwoUncertainAnswersInARowEndTheRun) {
  servizio.stato().controlli().imponi({"/v1/sealed", 502, "", "giu", 2});
  const auto a = sigillata("a");
  const auto b = sigillata("b");
  accoda_frame(*engine().store.lock(), invio("dopo"));
  flush();
  // Both entries were posted and counted, yet the socket entry behind them stayed unsent. One
  // uncertain answer alone lets the run go on, as the 502 case above shows, so it is the second in
  // a row that stops it.
  EXPECT_EQ(tentativi(a), 1U);
  EXPECT_EQ(tentativi(b), 1U);
  EXPECT_TRUE(presa.scritti.empty());
}

}  // namespace
}  // namespace qv::client::test
