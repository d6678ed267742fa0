#include "sessione/uscita.hpp"

#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <future>

#include "../../../qv-store/tests/righe_di_prova.hpp"
#include "sessione/stato_dell_area.hpp"
#include "prova_sessione.hpp"
#include "diretto/consegne.hpp"
#include "qv/client/diretto/consegna_diretta.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/stato_della_sessione.hpp"
#include "qv/store/messaggi/righe.hpp"
#include "qv/store/messaggi/senza_frame.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client {
namespace {

using protocol::ClientFrame;
using protocol::Uscita;

struct Uscite : ::testing::Test {
  Uscite() : client(test::apri(test::config_di_prova())) {}

  EsitoDelFlush flush() { return esecuzione::block_on(client.runtime(), flush_outbox(test_engine(client), presa)); }
  // What the session does with an entry handed to it with its id, after a first run up to `mark`.
  bool nudge(std::int64_t id, const std::string& client_id, std::int64_t mark) {
    VoceInUscita voce{id, {test::invio(client_id), std::nullopt, std::nullopt}};
    TentativiInSospeso sospesi;
    return esecuzione::block_on(client.runtime(), send_queued_entry(test_engine(client), presa, voce, mark, sospesi));
  }
  std::int64_t accoda(const std::string& client_id) {
    return test::accoda_frame(*test_engine(client).store.lock(), test::invio(client_id));
  }
  std::vector<std::int64_t> ids() {
    std::vector<std::int64_t> out;
    const auto entries = *store::outbox_list(*test_engine(client).store.lock());
    for (const auto& e : entries) out.push_back(e.id);
    return out;
  }
  std::vector<ClientEvent> eventi() { return drain_events(test_engine(client)); }

  ConsegneDirette& diretto() { return deliveries_of(*test_engine(client).diretto.lock()); }

  Client client;
  test::PresaFinta presa;
};

TEST_F(Uscite, AFullRunSendsInOrderAndPassesWhatADirectChannelCarries) {
  accoda("uno");
  const auto due = accoda("due");
  accoda("tre");
  diretto().tavola.in_volo = {{due, InVoloDiretto{}}};
  const auto esito = flush();
  EXPECT_EQ(test::client_ids(presa.frame()), (std::vector<std::string>{"uno", "tre"}));
  EXPECT_EQ(esito.sent, 2U);
  EXPECT_EQ(esito.mark, 3);
  EXPECT_FALSE(esito.socket_refused);
  // A `send` stays until the service answers it.
  EXPECT_EQ(ids().size(), 3U);
}

// An entry handed to the session with its id goes out under that id, unless the session's first
// run (up to the fifth entry here) had it, a direct channel holds it or it left the outbox
// meanwhile.
TEST_F(Uscite, AnEntryHandedOnWithItsIdIsSentOnceAndRecordedInFlightUnderIt) {
  struct Caso {
    const char* nome;
    std::size_t posto;  // of eight entries
    std::function<void(Uscite&, std::int64_t)> prima;
    bool inviata;
  };
  const auto niente = [](Uscite&, std::int64_t) {};
  const Caso casi[] = {
      {"above the first run's mark", 7, niente, true},
      {"the first run's last", 5, niente, false},
      {"below the mark", 2, niente, false},
      {"below the mark, handed back by a direct channel", 2,
       [](Uscite& u, std::int64_t id) { u.diretto().restituite = {id}; }, true},
      {"above the mark, held by a direct channel", 7,
       [](Uscite& u, std::int64_t id) { u.diretto().tavola.in_volo = {{id, InVoloDiretto{}}}; }, false},
      {"above the mark, withdrawn meanwhile", 7,
       [](Uscite& u, std::int64_t id) { ASSERT_TRUE(store::outbox_delete(*test_engine(u.client).store.lock(), id)); },
       false},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    std::vector<std::int64_t> righe;
    for (int i = 1; i <= 8; ++i) righe.push_back(accoda("voce-" + std::to_string(i)));
    const auto id = righe[c.posto - 1];
    c.prima(*this, id);
    EXPECT_TRUE(nudge(id, "voce", righe[4]));
    EXPECT_EQ(test::client_ids(presa.frame()), c.inviata ? std::vector<std::string>{"voce"} : std::vector<std::string>{});
    EXPECT_TRUE(diretto().restituite.empty());
    {
      auto in_volo = stato_di(test_engine(client).sessione).in_volo.lock();
      ASSERT_EQ(in_volo->contains("voce"), c.inviata);
      if (c.inviata) {
        EXPECT_EQ(in_volo->at("voce").front().outbox_id, id);
      }
      in_volo->clear();
    }
    EXPECT_EQ(*store::outbox_tentativi_get(*test_engine(client).store.lock(), id), c.inviata ? 1U : 0U);
    for (const auto riga : ids()) ASSERT_TRUE(store::outbox_delete(*test_engine(client).store.lock(), riga));
    diretto().tavola.in_volo.clear();
    presa.scritti.clear();
  }
}

// Its seal let the store go a moment ago and the send may hold it again for the next seal: the
// frame goes out meanwhile, and its attempt is counted once the store is free.
TEST_F(Uscite, AFrameItsSealHasJustQueuedLeavesWhileTheStoreIsHeldAndCountsItsAttemptAfter) {
  const auto id = accoda("appena");
  Engine& engine = test_engine(client);
  VoceInUscita voce{id, {test::invio("appena"), std::nullopt, std::nullopt}, true};
  TentativiInSospeso sospesi;
  std::future<bool> scritta;
  std::future<void> contata;
  bool uscita_in_tempo = false;
  {
    const auto tenuto = engine.store.lock();
    scritta = std::async(std::launch::async, [&] {
      return esecuzione::block_on(client.runtime(), send_queued_entry(engine, presa, voce, 0, sospesi));
    });
    uscita_in_tempo = scritta.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (uscita_in_tempo) {
      contata = std::async(std::launch::async, [&] { sospesi.conta(engine, false); });
      contata.wait();
      EXPECT_EQ(*store::outbox_tentativi_get(*tenuto, id), 0U) << "counted while the store was held";
    }
  }
  ASSERT_TRUE(uscita_in_tempo) << "the frame waited for the store";
  EXPECT_TRUE(scritta.get());
  EXPECT_EQ(test::client_ids(presa.frame()), std::vector<std::string>{"appena"});
  sospesi.conta(engine, false);
  EXPECT_EQ(*store::outbox_tentativi_get(*engine.store.lock(), id), 1U);
}

TEST_F(Uscite, AnEntryHandedOnTheSocketRefusesStaysQueued) {
  const auto id = accoda("rifiutata");
  presa.rifiuta_dopo = 0;
  EXPECT_FALSE(nudge(id, "rifiutata", 0));
  EXPECT_EQ(ids(), std::vector<std::int64_t>{id});
  EXPECT_TRUE(stato_di(test_engine(client).sessione).in_volo.lock()->empty());
}

// Entries written just before the process stopped, never handed to a session, go at the next
// session's first run once each and in order; their hand-offs, had any been taken after that
// run, send nothing again.
TEST_F(Uscite, EntriesWrittenBeforeAStopGoOnceAndInOrderAtTheNextSession) {
  const std::vector<std::int64_t> righe{accoda("uno"), accoda("due"), accoda("tre")};
  const auto esito = flush();
  for (const auto id : righe) EXPECT_TRUE(nudge(id, "di nuovo", esito.mark));
  EXPECT_EQ(test::client_ids(presa.frame()), (std::vector<std::string>{"uno", "due", "tre"}));
  EXPECT_EQ(ids(), righe);
}

TEST_F(Uscite, AnEntryFiveTimesSentIsGivenUpBeforeItIsWritten) {
  const auto id = accoda("stanco");
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(store::outbox_tentativi_bump(*test_engine(client).store.lock(), id));
  const auto esito = flush();
  EXPECT_TRUE(presa.scritti.empty());
  EXPECT_EQ(esito.sent, 0U);
  EXPECT_TRUE(ids().empty());
  const auto evs = eventi();
  ASSERT_EQ(evs.size(), 1U);
  const auto& errore = std::get<eventi::Errore>(evs[0]).errore;
  EXPECT_EQ(errore.codice, "coda_non_consegnata");
  EXPECT_EQ(errore.testo, "un messaggio in coda non è stato consegnato: il server non ha mai confermato la consegna, dopo 5 tentativi");
}

TEST_F(Uscite, UnreadableEntriesAreGivenUpAndOlderBareFramesStillGo) {
  ASSERT_TRUE(store::outbox_insert(*test_engine(client).store.lock(), as_bytes(std::string("{\"via\":\"altro\"}")), 1));
  const auto testo = protocol::client_frame_to_json(test::invio("nudo"));
  ASSERT_TRUE(store::outbox_insert(*test_engine(client).store.lock(), as_bytes(testo), 1));
  // The run's counts do not matter here: what it sent is read from the socket.
  (void)flush();
  EXPECT_EQ(test::client_ids(presa.frame()), std::vector<std::string>{"nudo"});
  const auto evs = eventi();
  ASSERT_EQ(evs.size(), 1U);
  EXPECT_EQ(std::get<eventi::Errore>(evs[0]).errore.dettagli,
            std::vector<std::string>{"una voce in coda non e piu interpretabile"});
}

TEST_F(Uscite, ARefusedWriteEndsTheRunAndKeepsTheEntry) {
  accoda("uno");
  accoda("due");
  presa.rifiuta_dopo = 1;
  const auto esito = flush();
  EXPECT_TRUE(esito.socket_refused);
  EXPECT_EQ(esito.sent, 1U);
  EXPECT_EQ(ids().size(), 2U);
}

TEST_F(Uscite, AnEntryHalfSentBeforeARestartGoesAgainUnderTheSameKey) {
  const auto id = accoda("a-meta");
  // The run's counts do not matter here: what it sent is read from the socket.
  (void)flush();
  // The process ended before the service answered: the next session finds it queued.
  (void)flush();
  const auto frames = presa.frame();
  ASSERT_EQ(frames.size(), 2U);
  const auto& primo = std::get<ClientFrame::Send>(frames[0].value);
  const auto& secondo = std::get<ClientFrame::Send>(frames[1].value);
  ASSERT_TRUE(primo.idempotenza);
  EXPECT_EQ(primo.idempotenza->size(), 32U);
  EXPECT_EQ(primo.idempotenza, secondo.idempotenza);
  EXPECT_EQ(*store::outbox_tentativi_get(*test_engine(client).store.lock(), id), 2U);
  // Only the records of this session's run wait for an answer.
  EXPECT_EQ(stato_di(test_engine(client).sessione).in_volo.lock()->at("a-meta").size(), 1U);
}

TEST_F(Uscite, AnAnswerSettlesTheOldestRecordOfItsClientId) {
  const auto primo = accoda("doppio");
  const auto secondo = test::accoda_frame(*test_engine(client).store.lock(), test::invio("doppio"));
  // The run's counts do not matter here: what it sent is read from the socket.
  (void)flush();
  settle_in_flight_send(test_engine(client), "doppio", true, std::nullopt);
  EXPECT_EQ(ids(), std::vector<std::int64_t>{secondo});
  EXPECT_NE(primo, secondo);
  EXPECT_EQ(stato_di(test_engine(client).sessione).in_volo.lock()->at("doppio").size(), 1U);
  settle_in_flight_send(test_engine(client), "doppio", false, std::nullopt);
  EXPECT_TRUE(ids().empty());
  EXPECT_TRUE(stato_di(test_engine(client).sessione).in_volo.lock()->empty());
}

// The commits the store's connection makes while it lives.
struct CommitContati {
  explicit CommitContati(store::Connection& c) : connection(c) { c.on_commit([this] { ++n; }); }
  ~CommitContati() { connection.on_commit({}); }
  store::Connection& connection;
  int n = 0;
};

// The listings of the outbox that the store's connection runs while it lives.
struct ElenchiContati {
  explicit ElenchiContati(store::Connection& c) : connection(c) {
    sqlite3_trace_v2(c.handle(), SQLITE_TRACE_STMT, &ElenchiContati::on, this);
  }
  ~ElenchiContati() { sqlite3_trace_v2(connection.handle(), 0, nullptr, nullptr); }
  static int on(unsigned, void* self, void* statement, void*) {
    const std::string_view sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    if (sql.starts_with("SELECT id, sealed FROM outbox")) ++static_cast<ElenchiContati*>(self)->n;
    return 0;
  }
  store::Connection& connection;
  int n = 0;
};

// The answer to a `send`: the state of its row, the delete of its entry and the queued rows that
// an empty outbox settles commit together, once, and leave the store's durability as it was.
TEST(RisposteAgliInvii, AnAnswerChangesItsRowAndItsEntryInOneCommit) {
  enum class Riga : std::uint8_t { DallaDirectory, DallaVoce, Nessuna };
  struct Caso {
    const char* nome;
    bool accepted;
    Riga riga;
    std::string_view prima;
    bool altra_voce;
    std::string_view dopo;
  };
  const Caso casi[] = {
      {"accepted, its row known to the session", true, Riga::DallaDirectory, store::kInviato, true, store::kConsegnato},
      {"refused, its row known to the session", false, Riga::DallaDirectory, store::kInviato, true, store::kNonInviato},
      {"accepted after a restart, the row only in the entry", true, Riga::DallaVoce, store::kInviato, true,
       store::kConsegnato},
      {"accepted after a restart, the peer's report first", true, Riga::DallaVoce, store::kNonAperto, true,
       store::kNonAperto},
      {"a sibling's copy, the last entry: the queued row is sent", true, Riga::Nessuna, store::kInCoda, false,
       store::kInviato},
      {"a sibling's copy, another entry left: the queued row waits", true, Riga::Nessuna, store::kInCoda, true,
       store::kInCoda},
  };
  const std::string peer = "morvane:bea";
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    Client client = test::apri(test::config_di_prova());
    test::PresaFinta presa;
    auto& engine = test_engine(client);
    protocol::SealedMessage m;
    m.body = "ciao";
    m.uid = Uuid::random().text();
    std::int64_t riga = 0;
    {
      auto st = engine.store.lock();
      riga = store::test::insert_sealed_message(*st, peer, m, true, c.prima);
      const std::optional<std::int64_t> della_voce =
          c.riga == Riga::DallaVoce ? std::optional(riga) : std::nullopt;
      const std::optional<std::string> uid = c.riga == Riga::Nessuna ? std::nullopt : std::optional(m.uid);
      test::accoda(*st, protocol::Uscita{protocol::Uscita::Socket{test::invio("risposta"), uid, della_voce}});
      if (c.altra_voce) test::accoda_frame(*st, test::invio("altra"));
    }
    (void)esecuzione::block_on(client.runtime(), flush_outbox(engine, presa));
    std::optional<MessaggioDelFrame> messaggio;
    if (c.riga == Riga::DallaDirectory) messaggio = MessaggioDelFrame{m.uid, riga};
    store::Connection* connessione = nullptr;
    std::int64_t durevolezza = 0;
    {
      auto st = engine.store.lock();
      connessione = &st->connection();
      durevolezza = *store::pragma_synchronous_get(*connessione);
    }
    {
      CommitContati commit(*connessione);
      settle_in_flight_send(engine, "risposta", c.accepted, messaggio);
      EXPECT_EQ(commit.n, 1);
    }
    auto st = engine.store.lock();
    EXPECT_EQ((*store::get_message(*st, riga))->state, c.dopo);
    EXPECT_EQ(*store::outbox_count(*st), c.altra_voce ? 1 : 0);
    EXPECT_EQ(*store::pragma_synchronous_get(st->connection()), durevolezza);
  }
}

// A frame its seal has just queued counts its attempt later: once the answer has taken its entry
// from the outbox there is nothing left to count, and the count commits nothing.
TEST_F(Uscite, AFrameAnsweredBeforeItsAttemptIsCountedLeavesTheCountNothingToCommit) {
  struct Caso {
    const char* nome;
    bool risposta_prima;
    int commit;
  };
  const Caso casi[] = {
      {"the answer came first", true, 0},
      {"still waiting for its answer", false, 1},
  };
  Engine& engine = test_engine(client);
  store::Connection* connessione = &engine.store.lock()->connection();
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    const std::string client_id = c.risposta_prima ? "risposta-prima" : "in-attesa";
    const auto id = accoda(client_id);
    VoceInUscita voce{id, {test::invio(client_id), std::nullopt, std::nullopt}, true};
    TentativiInSospeso sospesi;
    ASSERT_TRUE(esecuzione::block_on(client.runtime(), send_queued_entry(engine, presa, voce, 0, sospesi)));
    if (c.risposta_prima) settle_in_flight_send(engine, client_id, true, std::nullopt);
    {
      CommitContati commit(*connessione);
      sospesi.conta(engine, true);
      EXPECT_EQ(commit.n, c.commit);
    }
    if (!c.risposta_prima) {
      EXPECT_EQ(*store::outbox_tentativi_get(*engine.store.lock(), id), 1U);
    }
  }
}

TEST_F(Uscite, AFrameGoesBackToTheOutboxOnceAndOnlyASend) {
  EXPECT_FALSE(queue_frame_in_outbox(test_engine(client), {ClientFrame::Ping{}}));
  EXPECT_TRUE(queue_frame_in_outbox(test_engine(client), test::invio("rifiutato")));
  EXPECT_TRUE(queue_frame_in_outbox(test_engine(client), test::invio("rifiutato")));
  EXPECT_EQ(ids().size(), 1U);
}

TEST_F(Uscite, OtherFramesLeaveTheOutboxOnceWritten) {
  test::accoda_frame(*test_engine(client).store.lock(), {ClientFrame::Ack{"m1"}});
  const auto esito = flush();
  EXPECT_EQ(esito.sent, 1U);
  EXPECT_TRUE(ids().empty());
}

TEST_F(Uscite, TenThousandEntriesAfterDaysOfflineGoInOneRunInOrder) {
  {
    auto s = test_engine(client).store.lock();
    for (int i = 0; i < 10'000; ++i) test::accoda_frame(*s, test::invio(std::to_string(i)));
  }
  const auto esito = flush();
  EXPECT_EQ(esito.sent, 10'000U);
  const auto inviati = test::client_ids(presa.frame());
  ASSERT_EQ(inviati.size(), 10'000U);
  for (int i = 0; i < 10'000; ++i) ASSERT_EQ(inviati[static_cast<std::size_t>(i)], std::to_string(i));
  // Entries queued after the run reach the session with their ids, in whatever order their
  // senders handed them on, and the session reads none of the 10,000 back for them.
  const auto primo = accoda("nuovo-1");
  const auto secondo = accoda("nuovo-2");
  presa.scritti.clear();
  ElenchiContati elenchi(test_engine(client).store.lock()->connection());
  EXPECT_TRUE(nudge(secondo, "nuovo-2", esito.mark));
  EXPECT_TRUE(nudge(primo, "nuovo-1", esito.mark));
  EXPECT_EQ(test::client_ids(presa.frame()), (std::vector<std::string>{"nuovo-2", "nuovo-1"}));
  EXPECT_EQ(elenchi.n, 0);
}

TEST(EntrateSigillate, TheViaIsReadFromTheTextAlone) {
  struct Caso {
    std::string testo;
    bool sigillata;
  };
  const Caso casi[] = {
      {R"({"via":"sigillata","richiesta":{}})", true},
      {R"(["sigillata",{}])", true},
      {R"({"via":"socket"})", false},
      {R"(["socket"])", false},
      {R"({"richiesta":{}})", false},
      {"non json", false},
  };
  for (const auto& c : casi) EXPECT_EQ(is_sealed_entry(c.testo), c.sigillata) << c.testo;
}

}  // namespace
}  // namespace qv::client
