/*
 * Checks what the client does with the chain head that a message carries, and what it runs once a
 * message is committed. The first fixture passes heads to check_message_chain_head and judges by
 * the traces left: the history requests the service saw, the head saved in the store, and the
 * events or log rows. The second calls the after-commit hook directly and compares the events it
 * queues, with and without a follow-up that fails.
 */
#include "ricezione/testa.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "../chiavi/prova_chiavi.hpp"
#include "ricezione/seguito.hpp"
#include "ricezione/stato_dell_area.hpp"
#include "qv/esecuzione/registro.hpp"
#include "qv/store/account/account.hpp"
#include "qv/store/contatti/contatti.hpp"

namespace qv::client {
namespace {

using servizio::prova::AccountDiProva;

Digest32 hash_a_caso() {
  Digest32 h;
  system_random().fill(h);
  return h;
}

// Anna's account is armed and rotated once at the service; her messages carry heads of it.
void come_contatto(test::ClientColServizio& t, const AccountDiProva& a) {
  protocol::Contact c;
  c.address = a.indirizzo;
  c.username = a.nome_utente;
  c.identity = a.dispositivi.front().identita;
  ASSERT_TRUE(store::put_contact(*t.engine().store.lock(), c, 1));
}

// Anna's messages carry heads of her chain.
struct TestaDiAnna : ::testing::Test {
  void contatto() { come_contatto(t, anna); }
  void controlla(TestaNelMessaggio testa) { t.corri(check_message_chain_head(t.engine(), anna.indirizzo, testa)); }
  // Counts over the whole test, so an unchanged total after a further check means that it sent no
  // new request.
  std::size_t letture() {
    const auto viste = t.servizio.stato().controlli().viste();
    return static_cast<std::size_t>(
        std::ranges::count_if(viste, [](const std::string& v) { return v.starts_with("GET /v1/kt/history"); }));
  }
  // The dereference takes the read to have succeeded; a nullopt result means that no head is saved
  // for the account.
  std::optional<store::TestaCatena> salvata() { return *store::catena_account_get(*t.engine().store.lock(), anna.indirizzo); }
  TestaNelMessaggio ultima() const { return {1, catena.testa}; }

  test::ClientColServizio t;
  AccountDiProva anna{"anna"};
  // Built from t and anna, so it must stay declared after both.
  test::CatenaDiProva catena = test::catena_ruotata(t, anna);
};

TEST_F(TestaDiAnna, AConfirmedHeadIsAdoptedAndNotLookedUpAgain) {
  contatto();
  controlla(ultima());
  EXPECT_EQ(letture(), 1U);
  EXPECT_EQ(salvata(), (store::TestaCatena{1, catena.testa}));
  // Ten minutes later the same head is already known.
  t.orologio->ms += 600'000;
  // The ten-minute wait between lookups has just run out, so what spares the request here is the
  // saved head, not that limit.
  controlla(ultima());
  EXPECT_EQ(letture(), 1U);
}

TEST_F(TestaDiAnna, AHeadPastAnyChainIsDroppedUnread) {
  std::vector<esecuzione::RigaDiRegistro> righe;
  esecuzione::imposta_scarico([&](const esecuzione::RigaDiRegistro& r) { righe.push_back(r); });
  // The hash belongs to a real head, so only the number can cause the drop: 64 is refused, 63
  // below is looked up.
  controlla({64, catena.testa});
  // The sink writes to the local righe, so it must be gone before the test returns. Removing it
  // ahead of the assertions covers a failed one too.
  esecuzione::imposta_scarico({});
  EXPECT_EQ(letture(), 0U);
  ASSERT_EQ(righe.size(), 1U);
  EXPECT_EQ(righe[0].messaggio, "testa della catena nel messaggio che nessuna catena ha: scartata");
  EXPECT_EQ(righe[0].area, "qv_client::catena");
  // 63 is still a head some chain may have.
  controlla({63, catena.testa});
  EXPECT_EQ(letture(), 1U);
}

TEST_F(TestaDiAnna, AContactsHeadIsLookedUpAtMostOnceEveryTenMinutes) {
  contatto();
  controlla({0, catena.testa});
  controlla({0, hash_a_caso()});
  EXPECT_EQ(letture(), 1U);
  // One millisecond short of ten minutes, so still no lookup. The refused attempt does not restart
  // the wait: one more millisecond makes 600,000 and the next head is looked up. The hashes differ
  // each time, so the limit holds for the contact and not for a single head.
  t.orologio->ms += 599'999;
  controlla({0, hash_a_caso()});
  EXPECT_EQ(letture(), 1U);
  t.orologio->ms += 1;
  controlla({0, hash_a_caso()});
  EXPECT_EQ(letture(), 2U);
}

// The chain ends at act 1. A head numbered 5 therefore lies past what the log shows, while a
// random hash at number 1 contradicts an act the log has.
TEST_F(TestaDiAnna, AHeadTheLogContradictsIsReportedForAContactOnly) {
  const struct {
    const char* name;
    bool contatto;
    TestaNelMessaggio testa;
    std::optional<std::string> motivo;
  } cases[] = {
      {"an act the log lacks", true, {5, hash_a_caso()},
       "il registro non mostra un atto della catena che il contatto ti ha mandato"},
      {"another act at the same number", true, {1, hash_a_caso()},
       "la catena che il contatto ti ha mandato e quella del registro hanno due atti diversi con lo stesso numero"},
      {"an act the log lacks, from someone who is no contact", false, {5, hash_a_caso()}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own account, altra0 to altra2 by its index, so no saved head or running
    // wait carries over from the case before.
    AccountDiProva altra("altra" + std::to_string(&c - cases));
    test::catena_ruotata(t, altra);
    if (c.contatto) come_contatto(t, altra);
    t.corri(check_message_chain_head(t.engine(), altra.indirizzo, c.testa));
    std::vector<std::string> motivi;
    for (const auto& e : drain_events(t.engine())) {
      if (const auto* x = std::get_if<eventi::CambioChiaveNonAutorizzato>(&e)) motivi.push_back(x->motivo);
    }
    EXPECT_EQ(motivi, c.motivo ? std::vector<std::string>{*c.motivo} : std::vector<std::string>{});
    const auto dopo = *store::catena_account_get(*t.engine().store.lock(), altra.indirizzo);
    // Another head, or none, may be saved; the one the log contradicts must not be.
    EXPECT_FALSE(dopo && dopo->numero == c.testa.numero && dopo->hash == c.testa.hash);
  }
}

// What runs after a commit, seen from the events it leaves.
struct DopoIlCommit : ::testing::Test {
  // The sender is a random address that is not stored as a contact. The result holds whatever the
  // run queued, errors included.
  std::vector<ClientEvent> dopo(OpenedContent content) {
    t.corri(stato_di(t.engine().ricezione).dopo_il_commit->check_chain_head(t.engine(), mittente, Uuid::random(),
                                                                  std::move(content)));
    return drain_events(t.engine());
  }
  static std::shared_ptr<const FollowUpAction> azione(FollowUpAction a) {
    return std::make_shared<const FollowUpAction>(std::move(a));
  }

  test::ClientColServizio t;
  protocol::IdentityAddress mittente{protocol::RealmId::public_realm(), Uuid::random()};
};

// The content's own event arrives in every case, so a failed follow-up does not hold it back.
// Where an error is shown, it comes ahead of that event.
TEST_F(DopoIlCommit, AFailedFollowUpIsShownOnlyWhenItsKindHasACode) {
  const ClientEvent suo = eventi::ProfiloAggiornato{"p"};
  const struct {
    const char* name;
    FollowUpAction azione;
    std::vector<ClientEvent> eventi;
  } cases[] = {
      {"a group request", {FollowUpAction::RichiestaGruppo{"g", "t", "anna"}},
       {error_event(errore<Codice::richiesta_gruppo_non_accolta>()), suo}},
      // A re-entry request that does not read is dropped without a word.
      {"an unreadable re-entry request", {FollowUpAction::RichiestaRientro{"{}"}}, {suo}},
      // Without our own identity the collection notice cannot be handled; that reaches the log only.
      {"a collection notice", {FollowUpAction::Ritirato{"b1", Uuid::random()}}, {suo}},
  };
  // The groups cannot be listed, so the group request fails; the other kinds do not list them.
  ASSERT_TRUE(t.engine().store.lock()->connection().exec("DROP TABLE groups"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedContent content;
    content.events = {suo};
    content.follow_up = azione(c.azione);
    EXPECT_EQ(dopo(std::move(content)), c.eventi);
  }
}

TEST_F(DopoIlCommit, WithNothingToDoOnlyTheEventsAreQueuedInTheirOrder) {
  OpenedContent content;
  content.events = {eventi::ProfiloAggiornato{"a"}, eventi::MioNomeArrivato{}, eventi::ProfiloAggiornato{"b"}};
  // Copied now because the content is moved away in the call below.
  const auto attesi = content.events;
  EXPECT_EQ(dopo(std::move(content)), attesi);
  for (const auto& vista : t.servizio.stato().controlli().viste()) EXPECT_FALSE(vista.starts_with("GET /v1/kt/"));
}

}  // namespace
}  // namespace qv::client
