/*
 * Follows a group commit from its record in the store to its landing, across processes that stop
 * at awkward moments. A transition is recorded under group and epoch with an idempotency key and a
 * timed hold; claim_transition then asks the service for the epoch and, once accepted, writes the
 * new MLS state. What is left over is finished by advance_transitions, possibly in another process
 * once the hold has run out. The tests share a database, a test service and a clock moved by hand,
 * and most end by checking the stored epoch and whether the record is still there.
 */
#include "gruppi/transizioni.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "../dispositivi/uccisione.hpp"
#include "prova_gruppi.hpp"
#include "qv/client/engine.hpp"
#include "gruppi/avanzamento.hpp"
#include "gruppi/cambio.hpp"
#include "gruppi/mls/cifratura.hpp"
#include "gruppi/mls/commit.hpp"
#include "gruppi/rivendicazione.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "gruppi/stato_dei_gruppi.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/servizio/cliente.hpp"
#include "qv/store/gruppi/transizioni.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::gruppi::test {
namespace {

using Tipo = EsitoDellaRivendicazione::Tipo;

// The group the killed child changes.
constexpr const char* kGruppoDelFiglio = "QV_GRUPPO_DEL_FIGLIO";

// Used in failure messages, where the result may have succeeded; its text is then empty.
std::string testo_di(const auto& e) { return e ? std::string() : error_text(e.error()); }

// A leaf renewal committed in memory and recorded, as a group operation records it.
struct Rinnovo {
  std::unique_ptr<MlsParticipant> partecipante;
  mls::GroupHandle gruppo;
  // rinnova fills either this or `rifiuto`, so a test can inspect a refused record as well as an
  // accepted one.
  std::optional<Transizione> transizione;
  std::optional<ClientError> rifiuto;
};

struct Transizioni : ProcessiSulloStessoMagazzino {
  // `da` overrides the epoch written in the record without touching the group, which lets a test
  // make a record for an epoch the group isn't at.
  Rinnovo rinnova(Client& p, const std::string& g, std::optional<std::uint64_t> da = std::nullopt) {
    auto aperto = partecipante(p);
    auto handle = carica(*aperto, g);
    // The epoch and the delivery token are read before the commit, because the commit moves the
    // handle on and the record needs the values the service still knows.
    const std::uint64_t epoca = handle.group.epoch();
    const auto prima = mls::group_delivery_token(handle);
    auto commit = mls::commit_self_update(handle, aperto->participant());
    EXPECT_TRUE(commit && prima);
    // Saves into the participant in memory only. The stored state stays at the old epoch until the
    // claim lands, which the later tests rely on.
    EXPECT_TRUE(mls::save_group(aperto->participant(), handle));
    Rinnovo r{std::move(aperto), std::move(handle), std::nullopt, std::nullopt};
    auto t = record_transition(test_engine(p), *r.partecipante, r.gruppo,
                               {g, da.value_or(epoca), *prima, *commit, std::nullopt, {}, {}, protocol::dopo_locale::Rinnovo{}});
    if (t) {
      r.transizione = std::move(*t);
    } else {
      r.rifiuto = t.error();
    }
    return r;
  }

  // Gives the stored text as it is, or nothing when there is no record, so tests can compare it
  // exactly or parse it.
  std::optional<std::string> memorizzata(Client& p, const std::string& g, std::uint64_t epoca) {
    auto text = store::transizione_get(*test_engine(p).store.lock(), g, epoca);
    EXPECT_TRUE(text);
    return *text;
  }

  std::uint64_t epoca_memorizzata(Client& p, const std::string& g) {
    // A newly opened participant reads the store, so the answer is the epoch that landed and not
    // one that lives in somebody's memory.
    auto nuovo = partecipante(p);
    return carica(*nuovo, g).group.epoch();
  }

  // Steers the test service over HTTP: imposed answers, lost answers, a forgotten idempotency key
  // or a reset.
  void controllo(const std::string& percorso, const std::string& query = "") {
    servizio::prova::Cliente http(s.servizio.ca_pem(), s.servizio.porta());
    ASSERT_EQ(http.chiedi("POST", percorso + query).stato, 200U);
  }
};

TEST_F(Transizioni, ARecordIsStoredUnderItsEpochAndHeldByItsMaker) {
  auto p = processo();
  const auto g = gruppo_nuovo(*p, "g");
  orologio->ms = 5'000'000;
  auto r = rinnova(*p, g, 7);
  ASSERT_TRUE(r.transizione) << error_text(*r.rifiuto);
  const auto& t = *r.transizione;
  // The epoch is padded to 20 digits, the width of the largest 64-bit number, so the keys of one
  // group sort as text in epoch order.
  EXPECT_EQ(store::transizione_key(g, 7), "transizione:" + g + ":00000000000000000007");
  EXPECT_EQ(t.nata_ms, 5'000'000u);
  // The hold lasts 60,000 ms from the clock's reading: 5,000,000 gives 5,060,000.
  EXPECT_EQ(t.presa, (protocol::Presa{holder_identity(test_engine(*p)), 5'060'000}));
  EXPECT_FALSE(t.rivendicata);
  ASSERT_TRUE(t.idempotenza);
  EXPECT_EQ(t.idempotenza->size(), 32u);
  const auto testo = memorizzata(*p, g, 7);
  ASSERT_TRUE(testo);
  // Empty parts are written out in full, as null or [], while "buste" is left out when there is
  // nothing in it. Records outlive the process that wrote them, so the exact form matters.
  EXPECT_NE(testo->find(R"("welcome":null,"al_commit":[],"al_welcome":[],"dopo_locale":"Rinnovo")"), std::string::npos);
  EXPECT_EQ(testo->find("\"buste\""), std::string::npos);
  EXPECT_EQ(parse_transizione(*testo), t);

  // A second record from the same epoch is refused and the first stays as it was.
  auto seconda = rinnova(*p, g, 7);
  // The record for epoch 7 blocks another for 7 but not one for 8: the limit is per group and
  // epoch.
  ASSERT_FALSE(seconda.transizione);
  EXPECT_EQ(error_text(*seconda.rifiuto), "errore di gruppo: un commit di questo gruppo e' in sospeso in un altro processo");
  EXPECT_EQ(memorizzata(*p, g, 7), testo);
  auto terza = rinnova(*p, g, 8);
  ASSERT_TRUE(terza.transizione);
  // Each record gets its own key. A shared one would let the service take a new commit for a
  // repetition of the old.
  EXPECT_NE(terza.transizione->idempotenza, t.idempotenza);
}

TEST_F(Transizioni, AnotherEnginesHoldStandsUntilItsLastMillisecond) {
  auto uno = processo();
  auto due = processo();
  const auto g = gruppo_nuovo(*uno, "g");
  orologio->ms = 1'000'000;
  auto r = rinnova(*uno, g);
  ASSERT_TRUE(r.transizione);
  const auto& t = *r.transizione;
  // The engines live in one test process and still differ, so a hold belongs to an engine and not
  // to an operating system process.
  EXPECT_NE(holder_identity(test_engine(*uno)), holder_identity(test_engine(*due)));

  // Recorded at 1,000,000, the hold ends at 1,060,000. One millisecond earlier the take succeeds
  // but gives nothing, which is how "held by another" is told from an error.
  orologio->ms = 1'059'999;
  auto preso = take_transizione(test_engine(*due), g, t.da_epoca, std::nullopt);
  ASSERT_TRUE(preso);
  EXPECT_FALSE(*preso);
  orologio->ms = 1'060'000;
  // The hold has run out, yet this take gets nothing because the value passed isn't that of the
  // record. The next take, at the same moment with no value, gets it, so the clock was not the
  // reason.
  auto altro_dopo = take_transizione(test_engine(*due), g, t.da_epoca, std::string(64, '0'));
  ASSERT_TRUE(altro_dopo);
  EXPECT_FALSE(*altro_dopo);
  preso = take_transizione(test_engine(*due), g, t.da_epoca, std::nullopt);
  ASSERT_TRUE(preso && *preso);
  // Taking starts a new hold of the same length: 1,060,000 + 60,000.
  EXPECT_EQ((*preso)->presa, (protocol::Presa{holder_identity(test_engine(*due)), 1'120'000}));

  // Releasing clears the hold but keeps the record, so the next taker need not wait.
  release_transizione(test_engine(*due), t);
  auto liberata = parse_transizione(*memorizzata(*uno, g, t.da_epoca));
  ASSERT_TRUE(liberata);
  EXPECT_FALSE(liberata->presa);

  ASSERT_TRUE(remove_transizione(test_engine(*uno), t));
  EXPECT_FALSE(memorizzata(*uno, g, t.da_epoca));
  // An update of a record that is gone answers false and doesn't write it back; otherwise a slow
  // process could revive a finished change.
  auto aggiornata = update_transizione(test_engine(*uno), t);
  ASSERT_TRUE(aggiornata);
  EXPECT_FALSE(*aggiornata);
  // Removing twice is no error, so two processes may both clean up.
  EXPECT_TRUE(remove_transizione(test_engine(*uno), t));
  EXPECT_FALSE(memorizzata(*uno, g, t.da_epoca));
}

TEST_F(Transizioni, TheCommitDigestIsTheOneAnIndependentScriptComputes) {
  const Bytes group{0x0a, 0x0b};
  const Bytes commit{0xff};
  // Each part is preceded by its length as eight big-endian bytes, so bytes can't slide from one
  // part into the next and give the same digest.
  const std::string script =
      "/usr/bin/python3 -c \"import hashlib,struct\n"
      "parts=[b'morvane/v1/gruppi/impronta-del-commit', bytes([10,11]), struct.pack('>Q', 6), bytes([255])]\n"
      "print(hashlib.sha256(b''.join(struct.pack('>Q', len(p)) + p for p in parts)).hexdigest())\"";
  FILE* out = popen(script.c_str(), "r");
  ASSERT_NE(out, nullptr);
  // Room for the 64 hex digits, the newline and the final zero.
  char line[80] = {};
  ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
  pclose(out);
  // The call is given epoch 5 and the script hashes 6: the digest names the epoch the commit leads
  // to, not the one it starts from.
  EXPECT_EQ(to_hex(commit_digest_of(group, 5, commit)), std::string(line, 64));

  Transizione t;
  // The same group and commit as above, now as hex text, so the request must decode them before
  // hashing to reach the same digest. The token sent with it is the one from before the change.
  t.group_id = "0a0b";
  t.da_epoca = 5;
  t.commit = "ff";
  t.dopo = std::string(64, '1');
  t.gettone_prima = std::string(64, '2');
  auto request = commit_digest(t);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->commit_digest, std::string(line, 64));
  EXPECT_EQ(request->token, t.gettone_prima);

  struct Caso {
    std::string commit;
    std::uint64_t epoca;
    std::string_view errore;
  };
  // Bad hex is refused with the place of the fault, and the largest epoch is refused because the
  // next one would overflow.
  const Caso casi[] = {
      {"f", 5, "errore di gruppo: Odd number of digits"},
      {"zz", 5, "errore di gruppo: Invalid character 'z' at position 0"},
      {"ff", std::numeric_limits<std::uint64_t>::max(), "errore di gruppo: epoca al limite"},
  };
  for (const auto& c : casi) {
    t.commit = c.commit;
    t.da_epoca = c.epoca;
    auto refused = commit_digest(t);
    ASSERT_FALSE(refused) << c.commit;
    EXPECT_EQ(error_text(refused.error()), c.errore);
  }
}

// The claim, then what becomes of the record: landed, removed, or left free for a later run.
TEST_F(Transizioni, TheClaimTable) {
  struct Caso {
    std::string nome;
    std::string controlli;  // "/prova/imponi?..." or empty
    std::optional<std::uint64_t> da;
    bool atterrata;
    bool resta;
    std::string errore;
  };
  // An accepted claim and a 503 leave the record, for the steps that follow or for another try; a
  // 400 and a 409 remove it. The answers are imposed 20 times so that repeated requests within one
  // claim meet them too.
  const std::vector<Caso> casi = {
      {"accettata", "", std::nullopt, true, true, ""},
      {"503 transitoria", "/prova/imponi?prefisso=/v1/groups/epoch&stato=503&volte=20", std::nullopt, false, true,
       "il server ha risposto 503: "},
      {"400 rifiutata", "/prova/imponi?prefisso=/v1/groups/epoch&stato=400&testo=no&volte=20", std::nullopt, false, false,
       "il server ha risposto 400: no"},
      {"epoca superata", "", 41, false, false, "il server ha risposto 409: il gruppo e all'epoca "},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    auto p = processo();
    const auto g = gruppo_nuovo(*p, c.nome);
    if (c.da) {
      // Another commit took the group's epoch first.
      auto altra = rinnova(*p, g);
      ASSERT_TRUE(corri(*p, claim_transition(test_engine(*p), *altra.partecipante, *altra.transizione)));
      // The record of the commit that landed is removed to free epoch 0; the record under test
      // uses that same epoch and would otherwise be refused.
      ASSERT_TRUE(remove_transizione(test_engine(*p), *altra.transizione));
    }
    // The group is by now at epoch 1, so this record, made to start from 0, asks for an epoch
    // already taken and gets a 409.
    auto r = rinnova(*p, g, c.da ? std::optional<std::uint64_t>(0) : std::nullopt);
    ASSERT_TRUE(r.transizione);
    if (!c.controlli.empty()) controllo(c.controlli);
    auto esito = corri(*p, claim_transition(test_engine(*p), *r.partecipante, *r.transizione));
    // The imposed answers are cleared before the checks, so they can't reach the next case if one
    // fails.
    controllo("/prova/azzera");
    if (c.atterrata) {
      ASSERT_TRUE(esito) << testo_di(esito);
      EXPECT_TRUE(esito->merged);
      EXPECT_EQ(epoca_memorizzata(*p, g), 1u);
      auto stored = parse_transizione(*memorizzata(*p, g, 0));
      // Landing doesn't end the record: it stays, marked as claimed and with its delta emptied,
      // until a later advance finishes and removes it.
      EXPECT_TRUE(stored->rivendicata);
      EXPECT_EQ(stored->delta, protocol::Delta{});
      continue;
    }
    ASSERT_FALSE(esito);
    EXPECT_TRUE(error_text(esito.error()).starts_with(c.errore)) << error_text(esito.error());
    const auto rimasta = memorizzata(*p, g, 0);
    EXPECT_EQ(rimasta.has_value(), c.resta);
    if (rimasta) {
      // A record kept after a passing failure is let go at once, so the next run need not wait for
      // the hold to end.
      EXPECT_FALSE(parse_transizione(*rimasta)->presa);
    }
  }
}

// The claim reached the service and its answer was lost: the same key is accepted again, and
// when the service no longer remembers the key, the token it registered for the next epoch says
// whose commit took it.
TEST_F(Transizioni, AClaimWhoseAnswerWasLostIsResolved) {
  for (const bool dimenticata : {false, true}) {
    SCOPED_TRACE(dimenticata ? "chiave dimenticata" : "stessa chiave");
    auto p = processo();
    const auto g = gruppo_nuovo(*p, dimenticata ? "b" : "a");
    auto r = rinnova(*p, g);
    ASSERT_TRUE(r.transizione);
    {
      // The process stops after the claim left; the service took it.
      auto reached = corri(*p, claim_epoch_change(test_engine(*p), *r.transizione));
      ASSERT_EQ(reached.tipo, Tipo::Accettata);
    }
    if (dimenticata) controllo("/prova/dimentica-idempotenza");
    // The participant is let go before the client it was opened from.
    r.partecipante.reset();
    p.reset();
    // Moving the clock by exactly the length of the hold is enough, since a hold is over at its
    // last millisecond.
    orologio->ms += protocol::kDurataPresaMs;

    auto dopo = processo();
    auto esito = corri(*dopo, advance_transitions(test_engine(*dopo), g));
    ASSERT_TRUE(esito) << testo_di(esito);
    EXPECT_TRUE(esito->fatto());
    EXPECT_EQ(epoca_memorizzata(*dopo, g), 1u);
    EXPECT_FALSE(memorizzata(*dopo, g, 0));
  }
}

// Answers lost on the way: the repeated claim carries the same key and is accepted once.
TEST_F(Transizioni, LostAnswersAndARefusedRepetition) {
  auto p = processo();
  const auto g = gruppo_nuovo(*p, "g");
  auto r = rinnova(*p, g);
  ASSERT_TRUE(r.transizione);
  // The service takes the first two claims but their answers are lost, so the client sends three
  // in all, as the count below confirms, and the epoch still rises only to 1.
  controllo("/prova/perdi-risposte", "?prefisso=/v1/groups/epoch&richieste=2");
  auto esito = corri(*p, claim_transition(test_engine(*p), *r.partecipante, *r.transizione));
  ASSERT_TRUE(esito) << testo_di(esito);
  EXPECT_TRUE(esito->merged);
  EXPECT_EQ(epoca_memorizzata(*p, g), 1u);
  const auto viste = s.servizio.stato().controlli().viste();
  EXPECT_EQ(std::count(viste.begin(), viste.end(), "POST /v1/groups/epoch"), 3);

  auto altra = rinnova(*p, g);
  ASSERT_TRUE(altra.transizione);
  controllo("/prova/imponi", "?prefisso=/v1/groups/epoch&stato=404&testo=no&volte=5");
  auto ripetuta = corri(*p, claim_resolving_conflict(test_engine(*p), *altra.transizione));
  controllo("/prova/azzera");
  // A 404 while resolving is treated as passing and not as a refusal, so it doesn't decide the
  // fate of the commit. Compare the 400 in the claim table, which removes the record.
  EXPECT_EQ(ripetuta.tipo, Tipo::Transitoria);
  EXPECT_EQ(error_text(*ripetuta.errore), "il server ha risposto 404: no");
}

// The process that recorded it stopped working on it but still has the store open, so the
// start-up pass of the next one leaves its hold alone.
TEST_F(Transizioni, AnUnclaimedRecordOfAStoppedProcessWaitsForItsHoldThenLandsOnce) {
  auto uno = processo();
  const auto g = gruppo_nuovo(*uno, "g");
  auto r = rinnova(*uno, g);
  ASSERT_TRUE(r.transizione);
  r.partecipante.reset();

  auto due = processo();
  auto fermo = corri(*due, advance_transitions(test_engine(*due), g));
  ASSERT_TRUE(fermo);
  // Stopping at someone else's hold isn't an error of the call: the result is there, fatto() is
  // false and `fermo` holds the reason.
  ASSERT_FALSE(fermo->fatto());
  EXPECT_EQ(error_text(*fermo->fermo), "errore di gruppo: un commit di questo gruppo e' in sospeso in un altro processo");
  EXPECT_EQ(epoca_memorizzata(*due, g), 0u);

  orologio->ms += protocol::kDurataPresaMs;
  auto fatto = corri(*due, advance_transitions(test_engine(*due), g));
  ASSERT_TRUE(fatto) << testo_di(fatto);
  EXPECT_TRUE(fatto->fatto());
  EXPECT_EQ(epoca_memorizzata(*due, g), 1u);
  EXPECT_FALSE(memorizzata(*due, g, 0));
  // With nothing left to do a further run succeeds and the epoch stays at 1, so advancing may be
  // repeated freely.
  auto ancora = corri(*due, advance_transitions(test_engine(*due), g));
  ASSERT_TRUE(ancora && ancora->fatto());
  EXPECT_EQ(epoca_memorizzata(*due, g), 1u);
}

// Two processes on one store commit into one group from the same epoch. The first lands; the
// second's save meets the first's change in the same group, so it does its step again on the
// merged state and lands at the next epoch.
TEST_F(Transizioni, TwoProcessesCommitFromOneEpoch) {
  auto uno = processo();
  auto due = processo();
  const auto g = gruppo_nuovo(*uno, "g");
  auto a = rinnova(*uno, g);
  // The second process commits by hand because its record for epoch 0 would be refused: the first
  // one's is already there. Its state is read before that one lands, so it still starts from epoch
  // 0.
  auto b_partecipante = partecipante(*due);
  auto b_gruppo = carica(*b_partecipante, g);
  ASSERT_TRUE(mls::commit_self_update(b_gruppo, b_partecipante->participant()));
  ASSERT_TRUE(mls::save_group(b_partecipante->participant(), b_gruppo));

  ASSERT_TRUE(a.transizione);
  auto atterrata = corri(*uno, claim_transition(test_engine(*uno), *a.partecipante, *a.transizione));
  ASSERT_TRUE(atterrata && atterrata->merged) << testo_di(atterrata);
  // The claim alone leaves the record in the store; this run finishes it and takes it away.
  ASSERT_TRUE(corri(*uno, advance_transitions(test_engine(*uno), g)));
  EXPECT_FALSE(memorizzata(*uno, g, 0));

  auto salvato = save_mls_state_locked(test_engine(*due), *b_partecipante, false);
  ASSERT_TRUE(salvato) << testo_di(salvato);
  EXPECT_EQ(salvato->conflitti, std::vector<std::string>{g});

  // The renewal starts again from a newly opened participant, since the first commit was built on
  // epoch 0 and has no place after the conflict.
  auto b = rinnova(*due, g);
  ASSERT_TRUE(b.transizione) << error_text(*b.rifiuto);
  EXPECT_EQ(b.transizione->da_epoca, 1u);
  auto seconda = corri(*due, claim_transition(test_engine(*due), *b.partecipante, *b.transizione));
  ASSERT_TRUE(seconda && seconda->merged) << testo_di(seconda);
  // Both processes read the same stored state: two commits landed, one after the other, and none
  // was lost.
  EXPECT_EQ(epoca_memorizzata(*uno, g), 2u);
  EXPECT_EQ(epoca_memorizzata(*due, g), 2u);
}

// The child: renews its leaf in the group it is given, through the whole road of a change, until
// it is killed.
TEST(TransizioniFiglio, ChangesItsGroupUntilKilled) {
  // The parent passes the database and the group through the environment. In an ordinary run they
  // are missing and the test is skipped.
  const char* database = std::getenv(client::test::kDatabase);
  const char* group_id = std::getenv(kGruppoDelFiglio);
  if (!database || !group_id) GTEST_SKIP() << "runs only as the child of the group kill tests";
  ClientServices services;
  services.orologio = std::make_shared<OrologioDiProva>();
  Client p = client::test::apri(client::test::config_di_prova(database), std::move(services));
  // The child talks to the parent's test service, where the kill is arranged.
  test_engine(p).net = trasporto::prova::client_per(std::getenv(client::test::kService), client::test::child_ca());
  // The lambda captures nothing: the engine and the group are parameters, which the coroutine
  // keeps in its own frame across suspensions.
  auto changed = esecuzione::block_on(
      p.runtime(), [](Engine& engine, std::string g) -> boost::asio::awaitable<std::expected<void, ClientError>> {
        // The lock on group operations is held until the coroutine returns, so it covers the
        // recording, the claim and the delivery.
        auto held = co_await engine.gruppi.group_ops_lock.prendi();
        // The commit is given as a function and not as bytes, so it is built on the handle and
        // participant that commit_group_change passes in.
        FaiCommit renew = [](mls::GroupHandle& group, MlsParticipant& participant,
                             protocol::DopoLocale&) -> std::expected<Bytes, ClientError> {
          auto commit = mls::commit_self_update(group, participant.participant());
          if (!commit) return std::unexpected(mls::to_client_error(commit.error()));
          return std::move(*commit);
        };
        std::string what = "il rinnovo della chiave del gruppo";
        QV_CO_TRY_VOID(co_await commit_group_change(engine, std::move(g), std::move(renew),
                       UndeliveredKind::CambioDiEpoca, std::move(what)));
        co_return std::expected<void, ClientError>{};
      }(test_engine(p), group_id));
  // Leaves at once, without destructors or the test runner's closing steps. It is reached only if
  // the kill didn't come; the status tells whether the change succeeded.
  std::_Exit(changed ? 0 : 1);
}

// A process killed at the claim of a change it recorded: the next one lands it, once, with the
// same key or, when the service forgot that key, through the token the claim registered.
TEST_F(Transizioni, AChangeKilledAtItsClaimLandsOnceLater) {
  const struct {
    const char* caso;
    bool dopo_la_risposta;
    bool dimenticata;
  } passi[] = {
      {"recorded, killed before the service took the claim", false, false},
      {"killed after the service took the claim, before its answer", true, false},
      {"the same, with the service's idempotency record gone", true, true},
  };
  for (const auto& c : passi) {
    SCOPED_TRACE(c.caso);
    // The temporary client is closed at the end of this statement, so the child doesn't share the
    // store with it.
    const auto g = gruppo_nuovo(*processo(), c.caso);
    // The child is killed at its first request to the epoch path, either before the service
    // handles it or after, as the row says.
    client::test::kill_child_at(s.servizio, cartella.path, cartella.path / "morvane.db",
                                "TransizioniFiglio.ChangesItsGroupUntilKilled",
                                {"/v1/groups/epoch", c.dopo_la_risposta, 1},
                                {std::string(kGruppoDelFiglio) + "=" + g});
    if (c.dimenticata) controllo("/prova/dimentica-idempotenza");

    auto dopo = processo();
    // The record was written before the claim left, and the stored state had not moved: that order
    // is what makes the recovery possible.
    EXPECT_TRUE(memorizzata(*dopo, g, 0));
    EXPECT_EQ(epoca_memorizzata(*dopo, g), 0u);
    // The child's hold on the record runs out.
    orologio->ms += protocol::kDurataPresaMs;
    auto esito = corri(*dopo, advance_transitions(test_engine(*dopo), g));
    ASSERT_TRUE(esito) << testo_di(esito);
    EXPECT_TRUE(esito->fatto());
    EXPECT_EQ(epoca_memorizzata(*dopo, g), 1u);
    EXPECT_FALSE(memorizzata(*dopo, g, 0));
    // A second run must find nothing to claim, or the group would move to epoch 2 for a single
    // change.
    auto ancora = corri(*dopo, advance_transitions(test_engine(*dopo), g));
    ASSERT_TRUE(ancora && ancora->fatto());
    EXPECT_EQ(epoca_memorizzata(*dopo, g), 1u);
  }
}

}  // namespace
}  // namespace qv::client::gruppi::test
