// The event pump on a virtual clock: sweeps, batches, digests and the key-package thread.

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "custodia/ambiente.hpp"
#include "lib/digest_chat.hpp"
#include "nucleo/pompa.hpp"
#include "qv/client/facciata/foto_profilo_stato.hpp"
#include "qv/esecuzione/orologio_virtuale.hpp"
#include "qv/protocol/json.hpp"

namespace qv::desktop::test {
namespace {

using namespace std::chrono_literals;
namespace eventi = client::eventi;
using client::ClientEvent;

SecretKey32 chiave_dei_digesti() {
  SecretKey32 chiave;
  chiave.mut()[0] = 7;
  return chiave;
}

// An engine whose events, sweeps, lists and key packages the test scripts.
class ClientDellaPompa final : public Client {
 public:
  std::mutex mutex;
  std::deque<std::vector<ClientEvent>> batches;  // one per drain, then nothing
  // Events queued at times of the virtual clock, each drained once its time has come and waited
  // for as an engine's queue is.
  std::shared_ptr<esecuzione::OrologioVirtuale> orologio;
  std::deque<std::pair<esecuzione::Istante, ClientEvent>> arrivi;
  int drains = 0, sweeps = 0;
  std::vector<std::chrono::nanoseconds> attese;  // asked of the ring that this engine lacks
  bool liste_leggibili = true;
  std::atomic<int> pubblicazioni{0};
  std::function<bool(int)> pubblica = [](int) { return false; };  // given the attempt's number

  std::expected<std::optional<std::uint64_t>, Guaio> read_staccato() override { return std::nullopt; }
  std::optional<SecretKey32> chat_digest_key() override { return chiave_dei_digesti(); }
  std::expected<std::uint64_t, Guaio> discrezione_new_code_epoch() override { return 1; }
  std::expected<bool, Guaio> chat_hidden_or_locked(std::string_view) override { return false; }
  std::expected<std::vector<GruppoInElenco>, Guaio> groups_list() override {
    return std::vector<GruppoInElenco>{{.group_id = "g1"}};
  }
  std::expected<std::vector<MessaggioDiGruppo>, Guaio> group_messages_page(std::string_view,
                                                                            std::optional<CursoreDiGruppo>,
                                                                            std::uint32_t) override {
    return std::vector<MessaggioDiGruppo>{};
  }
  std::vector<ClientEvent> drain_events() override {
    std::lock_guard lock(mutex);
    ++drains;
    if (!arrivi.empty()) {
      std::vector<ClientEvent> giunti;
      for (; !arrivi.empty() && arrivi.front().first <= orologio->adesso(); arrivi.pop_front()) {
        giunti.push_back(arrivi.front().second);
      }
      return giunti;
    }
    if (batches.empty()) return {};
    auto fuori = std::move(batches.front());
    batches.pop_front();
    return fuori;
  }
  bool wait_for_events(std::chrono::nanoseconds quanto, const std::atomic<bool>&) override {
    std::lock_guard lock(mutex);
    attese.push_back(quanto);
    if (arrivi.empty() || arrivi.front().first > orologio->adesso() + quanto) return false;
    if (arrivi.front().first > orologio->adesso()) orologio->avanza(arrivi.front().first - orologio->adesso());
    return true;
  }
  std::expected<qv::client::ExpiredMessages, Guaio> sweep_expired() override {
    std::lock_guard lock(mutex);
    ++sweeps;
    return qv::client::ExpiredMessages{{sweeps}, {}};
  }
  std::expected<std::vector<qv::client::ConversationSummary>, Guaio> conversations() override {
    std::lock_guard lock(mutex);
    if (!liste_leggibili) return std::unexpected(guaio_from_text("illeggibile"));
    return std::vector<qv::client::ConversationSummary>{{.peer = "anna"}};
  }
  std::expected<std::vector<std::string>, Guaio> severed_peers() override { return std::vector<std::string>{"bruno"}; }
  std::expected<void, Guaio> publish_key_packages(std::uint32_t conto) override {
    EXPECT_EQ(conto, 20u);
    if (pubblica(++pubblicazioni)) return {};
    return std::unexpected(guaio_from_text("la rete non c'e'"));
  }
};

// One pump life run on the test's thread: every pass ends in `dopo_il_passo`, which may stop it;
// the key-package thread's slices of waiting go to `fetta`.
struct PompaDiProva : ::testing::Test {
  std::shared_ptr<ClientDellaPompa> client = std::make_shared<ClientDellaPompa>();
  std::shared_ptr<esecuzione::OrologioVirtuale> orologio = std::make_shared<esecuzione::OrologioVirtuale>();
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::vector<std::vector<ClientEvent>> grezzi;
  std::vector<std::string> json;
  // What each batch's hooks found of its discretion: the raw hook what was read before it, the
  // JSON hook whether the mark the raw hook left was there.
  std::vector<std::size_t> lette_dal_grezzo;
  std::vector<bool> segno_nel_json;
  std::vector<Scaduti> scaduti;
  int passi = 0;
  std::function<void(int passo)> dopo_il_passo = [this](int passo) {
    if (passo == 3) stop->store(true);
  };
  std::function<void()> fetta = [] {};
  bool con_spazzata = true;
  std::shared_ptr<ArchiviInCorso> archivi = std::make_shared<ArchiviInCorso>(0);
  // The passes after which the heap was given back.
  std::vector<int> restituito_dopo;

  void gira() {
    VitaDellaPompa vita{
        .client = client,
        .raw_hook = std::make_shared<const GancioGrezzo>([this](std::span<const ClientEvent> e, DiscrezioneDelLotto& d) {
          grezzi.emplace_back(e.begin(), e.end());
          lette_dal_grezzo.push_back(d.lette.size());
          d.lette.emplace("segno del grezzo", true);
        }),
        .json_hook = std::make_shared<const GancioJson>([this](protocol::json::Value v, DiscrezioneDelLotto& d) {
          json.push_back(protocol::json::to_json(v));
          segno_nel_json.push_back(d.lette.contains("segno del grezzo"));
        }),
        .sweep_hook = con_spazzata
                          ? std::make_shared<const GancioScaduti>([this](const Scaduti& s) { scaduti.push_back(s); })
                          : nullptr,
        .stop_flag = stop,
        .orologio = orologio,
        .dormi =
            [this](esecuzione::Durata d) {
              if (d == 100ms) {
                orologio->avanza(d);
                dopo_il_passo(++passi);
              } else if (d == kTraDueLotti) {
                orologio->avanza(d);
              } else {
                EXPECT_LE(d, 50ms);
                fetta();
              }
            },
        .log = {},
        .archivi_in_corso = archivi,
        .restituisci = [this] { restituito_dopo.push_back(passi); },
    };
    pompa_loop(vita);
  }
};

TEST_F(PompaDiProva, SweepsAtOnceThenOnceASecondWithTheDigestsOnTheSecond) {
  dopo_il_passo = [this](int passo) {
    if (passo == 25) stop->store(true);
  };
  gira();
  ASSERT_EQ(scaduti.size(), 3u);  // passes 1, 11 and 21
  EXPECT_EQ(scaduti[0].messages, std::vector<std::int64_t>{1});
  // The first sweep, as the program starts, leaves the chat list to the window.
  EXPECT_FALSE(scaduti[0].digests);
  EXPECT_EQ(scaduti[1].digests, (std::vector<std::string>{chat_digest(chiave_dei_digesti(), TipoDiChat::Persona, "anna"),
                                                          chat_digest(chiave_dei_digesti(), TipoDiChat::Persona, "bruno"),
                                                          chat_digest(chiave_dei_digesti(), TipoDiChat::Gruppo, "g1")}));
  EXPECT_FALSE(scaduti[2].digests);
  // Nothing was queued: no hook saw a batch.
  EXPECT_TRUE(grezzi.empty());
  EXPECT_TRUE(json.empty());
  EXPECT_EQ(client->drains, 25);
}

// Each pass here is 100 ms of the virtual clock. The heap goes back once a second has passed
// without a batch, once for each burst, never while its batches still come.
TEST_F(PompaDiProva, GivesTheHeapBackOnceABurstHasSettled) {
  client->batches = {{eventi::Disconnected{}}, {eventi::Disconnected{}}};
  dopo_il_passo = [this](int passo) {
    if (passo == 20) {
      std::lock_guard lock(client->mutex);
      client->batches.push_back({eventi::Disconnected{}});
    }
    if (passo == 40) stop->store(true);
  };
  gira();
  ASSERT_EQ(grezzi.size(), 3u);
  // The burst's last batch came at the first pass, the next one at the twentieth.
  EXPECT_EQ(restituito_dopo, (std::vector<int>{11, 30}));
}

// A message a millisecond for a second: the window gets them a frame's worth at a time, in order,
// the first at once.
TEST_F(PompaDiProva, ABurstReachesTheWindowAFramesWorthAtATime) {
  client->orologio = orologio;
  const auto inizio = orologio->adesso();
  for (int i = 0; i < 1000; ++i) {
    client->arrivi.emplace_back(inizio + std::chrono::milliseconds(i), eventi::Typing{fmt::format("p{}", i), true});
  }
  gira();
  // At 0 ms, then at each 16 ms to 1008.
  EXPECT_EQ(json.size(), 64u);
  EXPECT_EQ(json.front(), R"([{"active":true,"peer":"p0","type":"typing"}])");
  std::string tutti, giunti;
  for (int i = 0; i < 1000; ++i) tutti += fmt::format(R"({}{{"active":true,"peer":"p{}","type":"typing"}})", i ? "," : "", i);
  for (const auto& lotto : json) giunti += (giunti.empty() ? "" : ",") + lotto.substr(1, lotto.size() - 2);
  EXPECT_EQ(giunti, tutti);
}

// Each pass here is 100 ms of the virtual clock: the wait asked runs to the next sweep.
TEST_F(PompaDiProva, WaitsForEventsNoLongerThanUntilTheNextSweep) {
  struct Caso {
    bool con_spazzata;
    std::vector<std::chrono::nanoseconds> attese;
  };
  const std::vector<Caso> casi = {
      {true, {1s, 900ms, 800ms, 700ms, 600ms, 500ms, 400ms, 300ms, 200ms, 100ms, 1s, 900ms}},
      {false, std::vector<std::chrono::nanoseconds>(12, 1s)},
  };
  for (const auto& c : casi) {
    client = std::make_shared<ClientDellaPompa>();
    orologio = std::make_shared<esecuzione::OrologioVirtuale>();
    stop->store(false);
    passi = 0;
    con_spazzata = c.con_spazzata;
    dopo_il_passo = [this](int passo) {
      if (passo == 12) stop->store(true);
    };
    gira();
    EXPECT_EQ(client->attese, c.attese) << c.con_spazzata;
  }
}

// An archive holds the store for its whole run: a sweep then would hold the pump, and with it the
// archive's progress, until the archive ended.
TEST_F(PompaDiProva, WhileAnArchiveHoldsTheStoreItsEventsPassAndTheSweepWaitsForItsEnd) {
  std::optional<ArchivioInCorso> in_corso;
  int swept_while_held = -1;
  client->batches = {{}, {eventi::ArchivioAvanzamento{"importazione", 1, 4}}};
  dopo_il_passo = [&](int passo) {
    if (passo == 1) in_corso.emplace(archivi);
    if (passo == 1 || passo == 14) {
      std::lock_guard lock(client->mutex);
      client->batches.push_back({eventi::ArchivioAvanzamento{"importazione", static_cast<std::uint64_t>(passo), 20}});
    }
    if (passo == 15) {
      std::lock_guard lock(client->mutex);
      swept_while_held = client->sweeps;
      in_corso.reset();
    }
    if (passo == 17) stop->store(true);
  };
  gira();
  // Pass 0 swept; nothing more until the archive ended after pass 15, then at once.
  EXPECT_EQ(swept_while_held, 1);
  EXPECT_EQ(client->sweeps, 2);
  ASSERT_EQ(scaduti.size(), 2u);
  EXPECT_EQ(json.size(), 3u);
  // No wait shorter than a second while the archive ran: nothing spins on a sweep that is due.
  for (std::size_t i = 1; i + 1 < 15 && i < client->attese.size(); ++i) EXPECT_EQ(client->attese[i], 1s) << i;
}

TEST_F(PompaDiProva, UnreadableListsLeaveTheDigestsForTheNextSweep) {
  client->liste_leggibili = false;
  dopo_il_passo = [this](int passo) {
    if (passo == 20) {
      std::lock_guard lock(client->mutex);
      client->liste_leggibili = true;
    }
    if (passo == 31) stop->store(true);
  };
  gira();
  ASSERT_EQ(scaduti.size(), 4u);
  EXPECT_FALSE(scaduti[0].digests);
  EXPECT_FALSE(scaduti[1].digests);
  EXPECT_TRUE(scaduti[2].digests);
  EXPECT_FALSE(scaduti[3].digests);
}

TEST_F(PompaDiProva, WithoutASweepHookItOnlyDrainsAndForwards) {
  con_spazzata = false;
  client->batches = {{eventi::OutboxFlushed{}}, {}, {eventi::Typing{"anna", true}}};
  gira();
  EXPECT_EQ(client->sweeps, 0);
  ASSERT_EQ(grezzi.size(), 2u);
  ASSERT_EQ(json.size(), 2u);
  EXPECT_NE(json[0].find(R"("type":"outbox_flushed")"), std::string::npos) << json[0];
}

// Both hooks of a batch share one discretion, and the next batch starts with none of it: a chat
// hidden between two batches is read again.
TEST_F(PompaDiProva, EachBatchHandsBothHooksADiscretionOfItsOwn) {
  client->batches = {{eventi::Typing{"anna", true}}, {}, {eventi::Typing{"anna", false}}};
  gira();
  ASSERT_EQ(json.size(), 2u);
  EXPECT_EQ(lette_dal_grezzo, (std::vector<std::size_t>{0, 0}));
  EXPECT_EQ(segno_nel_json, (std::vector<bool>{true, true}));
}

TEST_F(PompaDiProva, ABatchOfCallSignalsOnlyReachesTheRawHook) {
  client->batches = {{eventi::ChiamataAltrove{}}};
  gira();
  EXPECT_EQ(grezzi.size(), 1u);
  EXPECT_TRUE(json.empty());
}

TEST_F(PompaDiProva, TwoConnectedEventsStartOneKeyPackageSeries) {
  client->batches = {{eventi::Connected{}, eventi::Connected{}}};
  std::mutex m;
  std::condition_variable cv;
  client->pubblica = [&](int) {
    std::lock_guard lock(m);
    cv.notify_all();
    return true;
  };
  dopo_il_passo = [&](int passo) {
    if (passo < 3) return;
    std::unique_lock lock(m);
    cv.wait_for(lock, 10s, [&] { return client->pubblicazioni.load() > 0; });
    stop->store(true);
  };
  gira();
  EXPECT_EQ(client->pubblicazioni.load(), 1);
}

TEST_F(PompaDiProva, AConnectedEventDuringASeriesRunsItAgainAfterItFails) {
  client->batches = {{eventi::Connected{}}, {eventi::Connected{}}};
  std::mutex m;
  std::condition_variable cv;
  bool secondo_drenato = false;
  // The first attempt waits until the second event was drained, the second drain until the
  // first attempt began.
  client->pubblica = [&](int n) {
    if (n == 1) {
      std::unique_lock lock(m);
      cv.notify_all();
      cv.wait_for(lock, 10s, [&] { return secondo_drenato; });
    }
    return false;
  };
  dopo_il_passo = [&](int passo) {
    std::unique_lock lock(m);
    if (passo == 1) cv.wait_for(lock, 10s, [&] { return client->pubblicazioni.load() > 0; });
    if (passo == 2) {
      secondo_drenato = true;
      cv.notify_all();
    }
    if ((passo >= 3 && client->pubblicazioni.load() == 10) || passo > 1'000'000) stop->store(true);
  };
  gira();
  EXPECT_EQ(client->pubblicazioni.load(), 10);
}

TEST_F(PompaDiProva, StoppingDuringTheLongWaitEndsItWithoutAnotherAttempt) {
  client->batches = {{eventi::Connected{}}};
  std::atomic<int> nell_ultima_attesa{0};
  dopo_il_passo = [](int) {};
  fetta = [&] {
    if (client->pubblicazioni.load() == 4 && ++nell_ultima_attesa == 10) stop->store(true);
  };
  gira();
  EXPECT_EQ(client->pubblicazioni.load(), 4);
  EXPECT_EQ(nell_ultima_attesa.load(), 10);
}

// An engine whose events ride a real ring and whose wait for them outlasts any test: only a
// push or the stop ends it, so every event that arrives was handed on without a poll.
class ClientConAnello final : public Client {
 public:
  client::EventRing anello;
  std::vector<ClientEvent> drain_events() override { return anello.drain(); }
  bool wait_for_events(std::chrono::nanoseconds, const std::atomic<bool>& fermo) override {
    anello.wait_for_event(24h, fermo);
    return true;
  }
  void wake_event_waiters() override { anello.wake(); }
};

TEST(Pompa, EachPushedEventReachesTheJsonHookInOrderAndTheStopEndsTheWait) {
  Ambiente pc;
  auto nucleo = pc.spento();
  auto client = std::make_shared<ClientConAnello>();
  nucleo->imposta_stato(client);
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> arrivati;
  {
    std::lock_guard lock(nucleo->pompa_mutex);
    nucleo->pompa.raw_hook = std::make_shared<const GancioGrezzo>([](std::span<const ClientEvent>, DiscrezioneDelLotto&) {});
    nucleo->pompa.json_hook = std::make_shared<const GancioJson>([&](protocol::json::Value v, DiscrezioneDelLotto&) {
      std::lock_guard l(m);
      arrivati.push_back(protocol::json::to_json(v));
      cv.notify_all();
    });
    ASSERT_TRUE(start_pompa(*nucleo));
  }
  // One at a time, each after the one before has arrived: the pump is waiting for each.
  for (std::size_t i = 0; i < 3; ++i) {
    client->anello.push(eventi::Typing{std::to_string(i), true});
    std::unique_lock l(m);
    ASSERT_TRUE(cv.wait_for(l, 60s, [&] { return arrivati.size() == i + 1; })) << i;
  }
  std::lock_guard lock(nucleo->pompa_mutex);
  stop_pompa(nucleo->pompa);
  EXPECT_EQ(arrivati, (std::vector<std::string>{R"([{"active":true,"peer":"0","type":"typing"}])",
                                                 R"([{"active":true,"peer":"1","type":"typing"}])",
                                                 R"([{"active":true,"peer":"2","type":"typing"}])"}));
}

TEST(Pompa, DoesNotStartWithoutHooksOrWhileTheCoreIsNotReady) {
  Ambiente pc;
  auto nucleo = pc.spento();
  std::lock_guard lock(nucleo->pompa_mutex);
  EXPECT_TRUE(start_pompa(*nucleo));
  nucleo->pompa.raw_hook = std::make_shared<const GancioGrezzo>([](std::span<const ClientEvent>, DiscrezioneDelLotto&) {});
  EXPECT_TRUE(start_pompa(*nucleo));
  EXPECT_FALSE(nucleo->pompa.thread.joinable());
}

TEST(DigestiDelleChat, APersonAndAGroupOfOneNameDiffer) {
  EXPECT_NE(chat_digest(chiave_dei_digesti(), TipoDiChat::Persona, "x"),
            chat_digest(chiave_dei_digesti(), TipoDiChat::Gruppo, "x"));
  EXPECT_TRUE(chat_digests(chiave_dei_digesti(), {}, {}, {}).empty());
}

}  // namespace
}  // namespace qv::desktop::test
