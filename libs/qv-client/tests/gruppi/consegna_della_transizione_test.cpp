/*
 * Delivers the commit of a claimed transition to its members and checks what remains stored
 * afterwards. The stored row is the shared state: al_commit lists the members still owed the
 * commit, buste holds their envelopes and presa says which process is at work.
 * deliver_transition_envelopes shortens the list as it goes, writing it back at intervals, and the
 * row disappears once nobody is left. A later run can therefore start from the row alone, after
 * the earlier hold has run out, and repeated sends must still leave one envelope per device.
 */
#include "gruppi/consegna_della_transizione.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "../dispositivi/uccisione.hpp"
#include "prova_gruppi.hpp"
#include "prova_operazioni.hpp"
#include "qv/client/engine.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/store/gruppi/transizioni.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::gruppi {
namespace {

// The child process of the kill test looks up its transition under this same constant.
constexpr std::string_view kGruppo = "0a0b";

struct Consegna : test::ProcessiSulloStessoMagazzino {
  Consegna() {
    bea.registra(s.servizio.stato());
    chiave = client::test::pubblica_chiave_di_accesso(s, bea);
  }

  unsigned chiedi(const std::string& destinazione, const std::string& corpo = "") {
    return client::test::chiedi_al_servizio(s, destinazione, corpo);
  }

  // The members are the twenty devices of one account, so they share address and access key and
  // differ in device and identity; i must stay below 20.
  protocol::MemberRef membro(std::size_t i) const {
    protocol::MemberRef m;
    m.address = bea.indirizzo;
    m.device = bea.dispositivi[i].id;
    m.identity = bea.dispositivi[i].identita;
    m.access_key = to_hex(chiave);
    m.label = "bea";
    return m;
  }

  // A claimed transition whose commit goes to these members.
  Transizione registrata(Client& p, std::vector<protocol::MemberRef> al_commit, std::uint64_t epoca = 4) {
    Transizione t;
    t.group_id = std::string(kGruppo);
    t.da_epoca = epoca;
    t.gettone_prima = std::string(64, '1');
    t.dopo = std::string(64, '2');
    t.rivendicata = true;
    t.commit = "c0ffee";
    t.al_commit = std::move(al_commit);
    // Age is counted from here, so a test makes a transition old by moving the clock after this
    // call.
    t.nata_ms = orologio->ms;
    t.idempotenza = std::string(32, 'a');
    auto text = serialize_transizione(t);
    EXPECT_TRUE(text);
    EXPECT_TRUE(store::transizione_put(*test_engine(p).store.lock(), t.group_id, t.da_epoca, as_bytes(*text)));
    return t;
  }

  // Returns nullopt when the row is gone, which is how the tests see that nobody is left to
  // deliver to.
  std::optional<Transizione> memorizzata(Client& p, std::uint64_t epoca = 4) {
    auto text = *store::transizione_get(*test_engine(p).store.lock(), kGruppo, epoca);
    if (!text) return std::nullopt;
    return *parse_transizione(*text);
  }

  std::size_t ricevute(std::size_t i) { return s.servizio.stato().casella_di(bea.indirizzo, bea.dispositivi[i].id).size(); }

  servizio::prova::AccountDiProva bea{"bea", 20};
  Key32 chiave{};
};

TEST_F(Consegna, EachMemberIsDeliveredDeferredOrGivenUp) {
  struct Caso {
    std::string nome;
    std::string imposto;  // the status the service gives /v1/sealed
    std::function<void(protocol::MemberRef&)> ritocco;
    // Thirty days are 2'592'000'000 ms, so the case that uses this is one millisecond past them:
    // the same 503 that was deferred at age 0 is now given up.
    std::uint64_t eta_ms;
    std::uint64_t consegnati, rimandati, falliti;
    std::string motivo;
  };
  const std::string vecchia =
      "«bea» e entrato con una credenziale vecchia e non si puo raggiungere senza dire al server che fa parte del gruppo: "
      "rifallo entrare";
  const std::vector<Caso> casi = {
      {"consegnato", "", nullptr, 0, 1, 0, 0, ""},
      {"rete", "chiudi", nullptr, 0, 0, 1, 0, ""},
      {"408", "408", nullptr, 0, 0, 1, 0, ""},
      {"425", "425", nullptr, 0, 0, 1, 0, ""},
      {"429", "429", nullptr, 0, 0, 1, 0, ""},
      {"503", "503", nullptr, 0, 0, 1, 0, ""},
      {"404", "404", nullptr, 0, 0, 0, 1, "«bea»: il server ha risposto 404: "},
      {"503 dopo 30 giorni", "503", nullptr, 2'592'000'001, 0, 0, 1, "«bea»: il server ha risposto 503: "},
      {"senza chiave d'accesso", "", [](auto& m) { m.access_key.reset(); }, 0, 0, 0, 1, vecchia},
      {"senza identita", "", [](auto& m) { m.identity.reset(); }, 0, 0, 0, 1, vecchia},
      {"chiave corta", "", [](auto& m) { m.access_key = std::string(62, 'a'); }, 0, 0, 0, 1,
       "«bea»: chiave d'accesso malformata"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    auto p = processo();
    auto m = membro(0);
    if (c.ritocco) c.ritocco(m);
    auto t = registrata(*p, {m});
    orologio->ms += c.eta_ms;
    // This is no status: it goes to another control, for the case in which no answer comes back at
    // all.
    if (c.imposto == "chiudi") {
      chiedi("/prova/chiudi?richieste=50");
    } else if (!c.imposto.empty()) {
      chiedi("/prova/imponi?prefisso=/v1/sealed&volte=50&stato=" + c.imposto);
    }
    auto esito = corri(*p, deliver_transition_envelopes(test_engine(*p), t));
    chiedi("/prova/azzera");
    ASSERT_TRUE(esito) << error_text(esito.error());
    EXPECT_EQ(esito->commit.consegnati, c.consegnati);
    EXPECT_EQ(esito->commit.rimandati, c.rimandati);
    EXPECT_EQ(esito->commit.falliti, c.falliti);
    if (c.motivo.empty()) {
      EXPECT_TRUE(esito->commit.motivi.empty());
    } else {
      ASSERT_EQ(esito->commit.motivi.size(), 1u);
      EXPECT_TRUE(esito->commit.motivi[0].starts_with(c.motivo)) << esito->commit.motivi[0];
    }
    const auto rimasta = memorizzata(*p);
    // Delivered and given-up members both leave the list, and an empty list removes the row. A
    // deferred member keeps it, with the envelope ready to send again and the hold released for
    // the next run.
    EXPECT_EQ(rimasta.has_value(), c.rimandati == 1);
    if (rimasta) {
      EXPECT_EQ(rimasta->al_commit.size(), 1u);
      EXPECT_FALSE(rimasta->presa);
      EXPECT_EQ(rimasta->buste.size(), 1u);
    }
    // The next case stores its transition under the same group and epoch. Where the row is already
    // gone, deleting it must still succeed.
    ASSERT_TRUE(store::transizione_delete(*test_engine(*p).store.lock(), kGruppo, 4));
  }
}

TEST_F(Consegna, AMemberAnEarlierTransitionStillListsWaitsForIt) {
  auto p = processo();
  // This epoch 3 transition is left undelivered, so device 0 must not get the commit of epoch 4
  // ahead of it; device 1 is not listed here and gets its own at once.
  registrata(*p, {membro(0)}, 3);
  auto t = registrata(*p, {membro(0), membro(1)});
  auto esito = corri(*p, deliver_transition_envelopes(test_engine(*p), t));
  ASSERT_TRUE(esito);
  EXPECT_EQ(esito->commit.consegnati, 1u);
  EXPECT_EQ(esito->commit.rimandati, 1u);
  EXPECT_EQ(memorizzata(*p)->al_commit, std::vector<protocol::MemberRef>{membro(0)});
}

// A process stops after its 12th of 20 deliveries: what it wrote at the 8th stands, and the next
// run sends the 12 it lists again under the same keys, so that every device has the commit once.
TEST_F(Consegna, AStopAfterTheTwelfthOfTwentyResendsUnderTheSameKeys) {
  auto p = processo();
  std::vector<protocol::MemberRef> tutti;
  for (std::size_t i = 0; i < 20; ++i) tutti.push_back(membro(i));
  auto t = registrata(*p, tutti);

  std::atomic<int> invii = 0;
  std::optional<std::string> al_dodicesimo;
  s.servizio.stato().controlli().spia([&](const servizio::Richiesta& r, bool gestita) {
    // Requests are counted before the service handles them, and the short circuit keeps other
    // paths out of the count. At the thirteenth, twelve are done, and the row still shows what was
    // written after the eighth: 20 - 8 = 12 members.
    if (gestita || r.percorso != "/v1/sealed" || ++invii != 13) return;
    al_dodicesimo = *store::transizione_get(*test_engine(*p).store.lock(), kGruppo, 4);
  });
  auto primo = corri(*p, deliver_transition_envelopes(test_engine(*p), t));
  // The spy refers to locals of this test, so it is taken off before they are read.
  s.servizio.stato().controlli().spia(nullptr);
  ASSERT_TRUE(primo);
  EXPECT_EQ(primo->commit.consegnati, 20u);
  ASSERT_TRUE(al_dodicesimo);
  auto checkpoint = *parse_transizione(*al_dodicesimo);
  EXPECT_EQ(checkpoint.al_commit.size(), 12u);
  EXPECT_EQ(checkpoint.buste.size(), 12u);
  EXPECT_EQ(checkpoint.presa->da, holder_identity(test_engine(*p)));

  // The stopped process's later writes never happened.
  ASSERT_TRUE(store::transizione_put(*test_engine(*p).store.lock(), kGruppo, 4, as_bytes(*al_dodicesimo)));
  p.reset();
  // The snapshot still carries the first process's hold, which has to run out before another
  // process may take the transition.
  orologio->ms += protocol::kDurataPresaMs;
  auto dopo = processo();
  auto secondo = corri(*dopo, deliver_transition_envelopes(test_engine(*dopo), checkpoint));
  ASSERT_TRUE(secondo);
  EXPECT_EQ(secondo->commit.consegnati, 12u);
  EXPECT_FALSE(memorizzata(*dopo));
  for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(ricevute(i), 1u) << i;
}

// The child: delivers the transition stored for the group until it is killed.
TEST(ConsegnaFiglio, DeliversUntilKilled) {
  const char* database = std::getenv(client::test::kDatabase);
  if (!database) GTEST_SKIP() << "runs only as the child of the delivery kill test";
  ClientServices services;
  services.orologio = std::make_shared<client::test::OrologioDiProva>();
  Client p = client::test::apri(client::test::config_di_prova(database), std::move(services));
  test_engine(p).net = trasporto::prova::client_per(std::getenv(client::test::kService), client::test::child_ca());
  auto text = *store::transizione_get(*test_engine(p).store.lock(), kGruppo, 4);
  // The exit codes keep the outcomes apart: 2 for no stored transition, 1 for a failed delivery, 0
  // for one that finished before the kill.
  if (!text) std::_Exit(2);
  const auto t = *parse_transizione(*text);
  auto delivered = esecuzione::block_on(p.runtime(), deliver_transition_envelopes(test_engine(p), t));
  std::_Exit(delivered ? 0 : 1);
}

TEST_F(Consegna, AKillAfterTheTwelfthOfTwentyResendsUnderTheSameKeys) {
  std::vector<protocol::MemberRef> tutti;
  for (std::size_t i = 0; i < 20; ++i) tutti.push_back(membro(i));
  // The temporary Client is gone at the end of this statement, before the child opens the same
  // database.
  registrata(*processo(), tutti);
  // Killed as it sends the thirteenth, which the service never takes in.
  client::test::kill_child_at(s.servizio, cartella.path, cartella.path / "morvane.db", "ConsegnaFiglio.DeliversUntilKilled",
                              {"/v1/sealed", false, 13});

  auto dopo = processo();
  auto checkpoint = memorizzata(*dopo);
  ASSERT_TRUE(checkpoint);
  EXPECT_EQ(checkpoint->al_commit.size(), 12u);
  EXPECT_EQ(checkpoint->buste.size(), 12u);
  orologio->ms += protocol::kDurataPresaMs;
  auto secondo = corri(*dopo, deliver_transition_envelopes(test_engine(*dopo), *checkpoint));
  ASSERT_TRUE(secondo) << error_text(secondo.error());
  EXPECT_EQ(secondo->commit.consegnati, 12u);
  EXPECT_FALSE(memorizzata(*dopo));
  // Devices 9 to 12 were sent to by both processes: they were served before the kill but after the
  // last write. The shared keys keep each at one envelope.
  for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(ricevute(i), 1u) << i;
}

}  // namespace
}  // namespace qv::client::gruppi
