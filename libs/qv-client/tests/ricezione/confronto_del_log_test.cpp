/*
 * Checks what the client does when a contact reports a size and root of the key log that may not
 * fit its own checkpoint. The Gossip fixture runs a client against a test service: verifica()
 * stores the checkpoint, confronta() hands in bea's view, and the stored alarms and the drained
 * events show the outcome. A conflict blocks only the contact who reported it, unless heads signed
 * by the auditors also contradict our checkpoint, in which case the alarm is global. The last test
 * follows both kinds of alarm through to actual sends and to the command that clears them.
 */
#include "ricezione/confronto_del_log.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "../chiavi/prova_chiavi.hpp"
#include "../invio/prova_invio.hpp"
#include "qv/client/chiavi/cambi_chiave.hpp"
#include "qv/client/chiavi/storia_kt.hpp"
#include "qv/client/facciata/numero_di_sicurezza.hpp"
#include "qv/client/invio/allarme.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/store/account/trasparenza.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::client {
namespace {

using servizio::prova::AccountDiProva;

// Valid in form but in practice never equal to a real root, so a comparison fails on the content
// and not on the format.
std::string radice_a_caso() {
  Key32 r;
  system_random().fill(r);
  return to_hex(r);
}

// Builds the same JSON text that the store keeps, so the tests compare code, pieces and the order
// of the pieces in one go.
std::string allarme(std::string_view codice, std::vector<std::string> pezzi) {
  return protocol::json::to_json(AllarmeConservato{std::string(codice), std::move(pezzi)});
}

// The client has verified the log as the service shows it; gossip then comes from "bea".
struct Gossip : ::testing::Test {
  // The accounts are registered before any check, so the log already has entries and n - 1 is a
  // real older size.
  Gossip() {
    for (const char* nome : {"anna", "bruno", "carla"}) {
      AccountDiProva a(nome);
      a.registra(t.servizio.stato());
      conti.push_back(std::move(a));
    }
  }
  // Leaves the client with a checkpoint and records the log's size at that moment; n does not
  // follow later registrations.
  void verifica() {
    ASSERT_TRUE(t.corri(log_history_for_account(t.engine(), conti.front().indirizzo)));
    n = t.servizio.stato().dimensione_registro();
  }
  // The root of the log everyone else sees, even after the service has split off a view for this
  // client.
  std::string radice(std::uint64_t dimensione) { return to_hex(t.servizio.stato().radice_registro(dimensione)); }
  // Returns nothing: the outcome is read from the alarms and events.
  void confronta(std::uint64_t dimensione, std::string root) {
    t.corri(compare_gossip(t.engine(), bea, "bea", protocol::KtGossip{dimensione, std::move(root)}));
  }
  std::optional<std::string> allarme_globale() { return *store::kt_alarm_get(*t.engine().store.lock()); }
  std::optional<std::string> allarme_di_bea() {
    return *store::kt_contact_alarm_get(*t.engine().store.lock(), protocol::address_to_text(bea));
  }
  // Draining removes events from the engine, so this works on a list already drained and the
  // caller can look at it more than once.
  std::vector<std::string> viste_divise(const std::vector<ClientEvent>& eventi) {
    std::vector<std::string> out;
    for (const auto& e : eventi) {
      if (const auto* v = std::get_if<eventi::KtSplitView>(&e)) out.push_back(v->detail);
    }
    return out;
  }

  test::ClientColServizio t;
  std::vector<AccountDiProva> conti;
  protocol::IdentityAddress bea{protocol::RealmId::public_realm(), Uuid::random()};
  std::uint64_t n = 0;
};

TEST_F(Gossip, EachViewAgainstOursAndWhatItBlocks) {
  verifica();
  const auto casuale = radice_a_caso();
  // At equal sizes the roots are compared, and the alarm names bea and the size. An older view
  // must be contained in ours, and its alarm names both sizes. Malformed roots and a view the
  // service cannot prove are no evidence of a split, so they raise nothing.
  const struct {
    const char* name;
    std::uint64_t size;
    std::string root;
    std::optional<std::string> di_bea;
  } cases[] = {
      {"the same root at the same size", n, radice(n), std::nullopt},
      {"a root that is not hex", n, "zz", std::nullopt},
      {"a root of the wrong length", n, "abcd", std::nullopt},
      {"another root at our size", n, casuale, allarme("vista_divisa_stessa_dimensione", {"bea", std::to_string(n)})},
      {"an older view inside ours", n - 1, radice(n - 1), std::nullopt},
      {"an older view that is not inside ours", n - 1, casuale,
       allarme("vista_divisa_storie_diverse", {"bea", std::to_string(n - 1), std::to_string(n)})},
      {"a newer view the service cannot prove", n + 5, casuale, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    confronta(c.size, c.root);
    // Drained in each row, so the events checked belong to that row alone.
    const auto eventi = drain_events(t.engine());
    EXPECT_EQ(allarme_di_bea(), c.di_bea);
    EXPECT_EQ(viste_divise(eventi), c.di_bea ? std::vector<std::string>{*c.di_bea} : std::vector<std::string>{});
    // Unsigned gossip from one contact never stops every send.
    EXPECT_FALSE(allarme_globale());
    // Without this, an alarm from one row would still be there when the next expects none.
    ASSERT_TRUE(store::kt_alarms_clear(*t.engine().store.lock()));
  }
}

// verifica() is deliberately not called, so there is no checkpoint to set against bea's view.
TEST_F(Gossip, BeforeAnyCheckpointNothingIsCompared) {
  confronta(3, radice_a_caso());
  EXPECT_TRUE(drain_events(t.engine()).empty());
  EXPECT_FALSE(allarme_di_bea());
  // Not even a proof is requested: the service saw no key log request.
  for (const auto& vista : t.servizio.stato().controlli().viste()) EXPECT_FALSE(vista.starts_with("GET /v1/kt/"));
}

TEST_F(Gossip, EveryFifthUnprovenComparisonInARowIsShown) {
  verifica();
  // The size lies 5 past the end of the service's log, so no proof can be given.
  const auto fallisce = [&] { confronta(n + 5, radice_a_caso()); };
  // Drains the events, so each call reports only the failures shown since the previous one.
  const auto fallimenti = [&] {
    std::vector<std::string> out;
    for (const auto& e : drain_events(t.engine())) {
      if (const auto* f = std::get_if<eventi::KtFailure>(&e)) out.push_back(f->detail);
    }
    return out;
  };
  for (int i = 0; i < 4; ++i) fallisce();
  EXPECT_TRUE(fallimenti().empty());
  // A proof served in between starts the count again.
  confronta(n - 1, radice(n - 1));
  // Four more make eight in all; had the proof not reset the count, the fifth would already have
  // been shown.
  for (int i = 0; i < 4; ++i) fallisce();
  EXPECT_TRUE(fallimenti().empty());
  fallisce();
  const std::string quinta =
      "il server non ha dato, per 5 volte di fila, la prova che tu e «bea» vedete lo stesso registro delle chiavi";
  EXPECT_EQ(fallimenti(), std::vector<std::string>{quinta});
  // Showing a failure does not reset the count: five more reach 10, and the text carries the
  // running total.
  for (int i = 0; i < 5; ++i) fallisce();
  EXPECT_EQ(fallimenti(), std::vector<std::string>{
                              "il server non ha dato, per 10 volte di fila, la prova che tu e «bea» vedete lo stesso "
                              "registro delle chiavi"});
  // However often it repeats, a missing proof never becomes an alarm against bea.
  EXPECT_FALSE(allarme_di_bea());
}

TEST_F(Gossip, AForkTheAuditorsSignedAgainstStopsEverySend) {
  // The service shows this client a log of its own from the current size on: two more entries
  // that bind anna's account to keys nobody holds, as many as a new account adds.
  const std::uint64_t comuni = t.servizio.stato().dimensione_registro();
  // Both entries name anna's account, and each gets its own random identity.
  protocol::LogEntry falsa{{}, {protocol::KtLabel::Aci{conti.front().indirizzo.aci}}, t.servizio.stato().ora_ms()};
  system_random().fill(falsa.identity);
  auto seconda = falsa;
  system_random().fill(seconda.identity);
  t.servizio.stato().dividi_registro(comuni, {falsa, seconda});
  // The client joins the split view before its first check, so its checkpoint comes from the fork.
  t.collega(t.servizio.indirizzo_della_vista_divisa());
  // The account looked up is bruno's, whose entries lie in the part both logs share.
  ASSERT_TRUE(t.corri(log_history_for_account(t.engine(), conti[1].indirizzo)));
  const auto nostro = *stored_checkpoint(*t.engine().store.lock());
  ASSERT_TRUE(nostro);
  const std::uint64_t diviso = comuni + 2;
  ASSERT_EQ(nostro->size, diviso);

  // Everyone else's log grows to the same size, and the auditors sign that head.
  AccountDiProva("dario").registra(t.servizio.stato());
  // Equal sizes make the comparison below a direct one between roots, and the next check makes
  // sure that they differ.
  ASSERT_EQ(t.servizio.stato().dimensione_registro(), diviso);
  ASSERT_NE(radice(diviso), nostro->root);

  // Here bea is truthful: she reports the root of the log the auditors signed.
  confronta(diviso, radice(diviso));
  const auto atteso = allarme("vista_divisa_stessa_dimensione", {"bea", std::to_string(diviso)});
  // The alarm goes to the global place and not to bea's, since the fault is not hers alone to
  // claim.
  EXPECT_EQ(allarme_globale(), atteso);
  EXPECT_FALSE(allarme_di_bea());
  EXPECT_EQ(viste_divise(drain_events(t.engine())), std::vector<std::string>{atteso});
  // The stored text must turn back into the very error it was made from, name and size included.
  EXPECT_EQ(stored_alarm_to_error(atteso), errore<Codice::vista_divisa_stessa_dimensione>("bea", diviso));

  // A second alarm is still shown, and the first one stays.
  confronta(comuni, radice_a_caso());
  // The older size with a random root raises a different alarm, which gives an event but does not
  // replace the stored one.
  EXPECT_EQ(allarme_globale(), atteso);
  EXPECT_EQ(viste_divise(drain_events(t.engine())).size(), 1U);
}

TEST_F(Gossip, WithoutASignedHeadAgainstUsOnlyTheSenderIsBlocked) {
  verifica();
  // The auditors' heads agree with our checkpoint: bea's other root is bea's word alone.
  confronta(n, radice_a_caso());
  EXPECT_TRUE(allarme_di_bea());
  EXPECT_FALSE(allarme_globale());
  const auto viste = t.servizio.stato().controlli().viste();
  // The signed heads were really fetched, so the missing global alarm follows from comparing them
  // and not from skipping the step.
  EXPECT_NE(std::ranges::find(viste, "GET /v1/kt/sth"), viste.end());
}

using Blocchi = test::InvioColServizio;

TEST_F(Blocchi, OneSendersAlarmBlocksThatSenderAndTheUsersClearLiftsEveryAlarm) {
  auto& bea = pari("bea", 1);
  auto& carla = pari("carla", 1);
  chiave_di_accesso(bea);
  chiave_di_accesso(carla);
  const std::uint64_t n = servizio.stato().dimensione_registro();
  // The checkpoint is written directly from the service's log, without running a history check
  // first.
  ASSERT_TRUE(store::kt_checkpoint_put(*engine().store.lock(), static_cast<std::int64_t>(n),
                                       to_hex(servizio.stato().radice_registro(n))));
  corri(compare_gossip(engine(), bea.indirizzo(), "bea", protocol::KtGossip{n, radice_a_caso()}));

  // The same error serves twice: as what the gossip must produce for bea, and later as the alarm
  // raised for everyone.
  const auto bloccato = errore<Codice::vista_divisa_stessa_dimensione>("bea", n);
  const auto a_bea = scrivi(bea, "ciao");
  ASSERT_FALSE(a_bea);
  EXPECT_EQ(a_bea.error(), bloccato);
  // The alarm is bea's alone, so carla can still be written to.
  EXPECT_TRUE(scrivi(carla, "ciao"));

  ASSERT_TRUE(clear_kt_alarm(*client));
  EXPECT_TRUE(scrivi(bea, "ciao"));

  // An alarm proven by signed heads stops both, until the same command.
  raise_kt_alarm(engine(), bloccato);
  // Carla, who had nothing to do with the alarm, is now refused with the same error, which still
  // names bea.
  for (auto* p : {&bea, &carla}) {
    auto esito = scrivi(*p, "ciao");
    ASSERT_FALSE(esito);
    EXPECT_EQ(esito.error(), bloccato);
  }
  ASSERT_TRUE(clear_kt_alarm(*client));
  EXPECT_TRUE(scrivi(bea, "ciao"));
  EXPECT_TRUE(scrivi(carla, "ciao"));
}

}  // namespace
}  // namespace qv::client
