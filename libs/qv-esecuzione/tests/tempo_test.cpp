/*
 * Checks time limits, deadlines, paired work, signals and tickers, mostly on a virtual clock that
 * the test moves, so waits of seconds or years cost no real time. `Fixture::run` takes one
 * awaitable to its result through `corri`; tests that must act between steps spawn onto `ctx`
 * themselves and alternate `restart`, `poll` and `avanza`. The two tests about which thread runs a
 * side use a real two-thread `Runtime` and the system clock instead.
 */
#include "qv/esecuzione/tempo.hpp"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "qv/esecuzione/orologio_virtuale.hpp"
#include "qv/esecuzione/runtime.hpp"

namespace qv::esecuzione {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

struct Fixture : ::testing::Test {
  asio::io_context ctx;
  OrologioVirtuale orologio;

  template <class T>
  T run(asio::awaitable<T> a) {
    return corri(ctx, orologio, std::move(a));
  }
  Durata trascorso(Istante da) const { return orologio.adesso() - da; }
};

asio::awaitable<int> subito(int v) { co_return v; }

// The guard lives in the coroutine's frame, so the flag is set both when the work returns and when
// it is cancelled in its sleep. The flag alone does not tell the two apart.
asio::awaitable<int> dopo(Orologio& o, Durata d, int v, bool* finito_o_lasciato) {
  struct Guardia {
    bool* flag;
    ~Guardia() {
      if (flag) *flag = true;
    }
  } guardia{finito_o_lasciato};
  co_await sleep_for(o, d);
  co_return v;
}

using TempoTest = Fixture;

TEST_F(TempoTest, TimeLimitTakesWorkDoneOnItsFirstRunEvenWithZeroDuration) {
  // The limit is due from the start, but `subito` never suspends, so its 7 is there before the
  // timeout can count.
  auto esito = run(with_time_limit(orologio, 0s, subito(7)));
  ASSERT_TRUE(esito);
  EXPECT_EQ(*esito, 7);
}

TEST_F(TempoTest, TimeLimitCancelsPendingWorkAndRunsItsGuards) {
  bool lasciato = false;
  auto inizio = orologio.adesso();
  auto esito = run(with_time_limit(orologio, 0s, dopo(orologio, 1s, 1, &lasciato)));
  EXPECT_EQ(esito, std::unexpected(TimedOut{}));
  EXPECT_TRUE(lasciato);
  EXPECT_EQ(trascorso(inizio), 0s);
}

TEST_F(TempoTest, TimeLimitsAsATable) {
  struct Caso {
    Durata limite;
    Durata lavoro;
    bool in_tempo;
  };
  // The last two cases end one millisecond to either side of the limit. With a limit of 1500 ms
  // and work of 1501 ms there is no value, and the clock has moved by 1500 ms, the smaller of the
  // two.
  for (auto c : {Caso{2s, 1s, true}, Caso{1s, 2s, false}, Caso{1500ms, 1499ms, true}, Caso{1500ms, 1501ms, false}}) {
    auto inizio = orologio.adesso();
    auto esito = run(with_time_limit(orologio, c.limite, dopo(orologio, c.lavoro, 3, nullptr)));
    EXPECT_EQ(esito.has_value(), c.in_tempo) << c.limite.count() << " " << c.lavoro.count();
    EXPECT_EQ(trascorso(inizio), std::min(c.limite, c.lavoro));
  }
}

// A work that fails ends its limit at that instant with its own failure: it must not wait for
// the limit and then pass for a timeout, nor, with a limit that never comes, wait for ever.
TEST_F(TempoTest, AWorkThatFailsEndsItsLimitAtOnceWithItsOwnFailure) {
  auto fallisce = [](Orologio& o, Durata dopo) -> asio::awaitable<int> {
    co_await sleep_for(o, dopo);
    throw std::runtime_error("lavoro fallito");
  };
  struct Caso {
    Durata limite;
    Durata fallimento;
  };
  for (auto c : {Caso{1s, 0s}, Caso{1s, 200ms}, Caso{Durata::max(), 200ms}}) {
    bool finito = false;
    std::string errore;
    asio::cancellation_signal ferma;
    // Spawned with a cancellation slot and not through `run`, so that a case that has not ended
    // can be looked at and then stopped.
    asio::co_spawn(ctx, with_time_limit(orologio, c.limite, fallisce(orologio, c.fallimento)),
                   asio::bind_cancellation_slot(ferma.slot(), [&](std::exception_ptr e, std::expected<int, TimedOut> r) {
                     finito = true;
                     if (!e) {
                       errore = r ? "riuscito" : "scaduto";
                       return;
                     }
                     try {
                       std::rethrow_exception(e);
                     } catch (const std::exception& x) {
                       errore = x.what();
                     }
                   }));
    ctx.restart();
    // Takes the work as far as its sleep before the clock moves, so that the sleep counts from the
    // starting instant.
    ctx.poll();
    orologio.avanza(c.fallimento);
    ctx.restart();
    ctx.poll();
    EXPECT_TRUE(finito) << c.limite.count() << " " << c.fallimento.count();
    // When nothing finished, `errore` is still empty, so the check on `finito` is the one that
    // reports it.
    EXPECT_EQ(errore, finito ? "lavoro fallito" : "") << c.limite.count() << " " << c.fallimento.count();
    if (finito) continue;
    // The handler writes to locals of this round, so work still pending is ended before they go.
    ferma.emit(asio::cancellation_type::terminal);
    ctx.restart();
    ctx.poll();
  }
}

// Both sides run at once, the second while the first waits, and the answer comes when the
// later of them ends; a side that fails does not stop the other, and its failure comes after.
TEST_F(TempoTest, BothSidesRunAtOnceAndEndBeforeTheAnswer) {
  auto inizio = orologio.adesso();
  auto [uno, due] = run(both(dopo(orologio, 2s, 1, nullptr), dopo(orologio, 1s, 2, nullptr)));
  EXPECT_EQ(uno, 1);
  EXPECT_EQ(due, 2);
  // The sleeps of 2 s and 1 s overlap and take 2 s; one after the other they would take 3 s.
  EXPECT_EQ(trascorso(inizio), 2s);

  auto fallisce = [](Orologio& o) -> asio::awaitable<int> {
    co_await sleep_for(o, 1s);
    throw std::runtime_error("lavoro fallito");
  };
  for (const bool prima_fallisce : {true, false}) {
    bool altro_finito = false;
    inizio = orologio.adesso();
    auto insieme = prima_fallisce ? both(fallisce(orologio), dopo(orologio, 2s, 3, &altro_finito))
                                  : both(dopo(orologio, 2s, 3, &altro_finito), fallisce(orologio));
    EXPECT_THROW(run(std::move(insieme)), std::runtime_error) << prima_fallisce;
    EXPECT_TRUE(altro_finito) << prima_fallisce;
    // The failure comes at 1 s and the other side ends at 2 s. The elapsed time shows that side
    // ran to its end, since a cancelled one would have set its flag too.
    EXPECT_EQ(trascorso(inizio), 2s) << prima_fallisce;
  }
}

// A task's branches share its strand: work on it would hold up the other side's round trip, had
// that side not a strand of its own. Here the second side holds the strand until the first has
// come back from a wait, which it can only do on the runtime's other thread.
TEST(TempoSuDueThread, TheFirstSideRunsWhileTheSecondHoldsTheTasksStrand) {
  Runtime runtime("prova-both", 2, orologio_di_sistema());
  std::promise<void> corso;
  // The coroutine reads its captures through the lambda object, so the lambda is a named local
  // that lives until `block_on` returns.
  auto primo = [&]() -> asio::awaitable<int> {
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    corso.set_value();
    co_return 1;
  };
  auto secondo = [&]() -> asio::awaitable<bool> {
    // Blocks the thread instead of suspending, which is what keeps the strand taken. If the first
    // side needed that strand to resume, this would give false after 10 s.
    co_return corso.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  };
  auto [uno, visto] = block_on(runtime, both(primo(), secondo()));
  EXPECT_EQ(uno, 1);
  EXPECT_TRUE(visto);
}

// The first side's request leaves before the second side's work begins, from the calling
// thread; what follows its wait runs beside that work, on the runtime's other thread.
TEST(TempoSuDueThread, TheFirstSideSendsFromTheCallingThreadBeforeTheSecondBegins) {
  Runtime runtime("prova-both-prima", 2, orologio_di_sistema());
  std::promise<void> ripreso;
  std::thread::id chiamante;
  std::thread::id partito;
  bool secondo_iniziato = false;
  bool partito_prima = false;
  auto tutto = [&]() -> asio::awaitable<std::pair<int, bool>> {
    chiamante = std::this_thread::get_id();
    auto primo = [&]() -> asio::awaitable<int> {
      partito = std::this_thread::get_id();
      // Read before the first suspension: after the post this side may run beside the second one,
      // which writes the flag.
      partito_prima = !secondo_iniziato;
      co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
      ripreso.set_value();
      co_return 1;
    };
    auto secondo = [&]() -> asio::awaitable<bool> {
      secondo_iniziato = true;
      co_return ripreso.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    };
    co_return co_await both_sending_first(primo(), secondo());
  };
  auto [uno, visto] = block_on(runtime, tutto());
  EXPECT_EQ(uno, 1);
  EXPECT_TRUE(partito_prima);
  EXPECT_EQ(partito, chiamante);
  EXPECT_TRUE(visto);
}

TEST_F(TempoTest, DeadlineInThePastStillTakesASignalAlreadyGiven) {
  Notifica n;
  n.notifica();
  // The deadline passed a second ago, but the signal was kept from before anyone waited, and it
  // wins.
  auto esito = run(with_deadline(orologio, orologio.adesso() - 1s, n));
  EXPECT_TRUE(esito);
}

TEST_F(TempoTest, SignalAfterATimedOutRoundIsSeenByTheNextRound) {
  Notifica n;
  auto primo = run(with_deadline(orologio, orologio.adesso() + 100ms, n));
  EXPECT_EQ(primo, std::unexpected(TimedOut{}));
  // The first round's wait has timed out by now; had it stayed registered, it could swallow this
  // signal and the second round would time out too.
  n.notifica();
  auto inizio = orologio.adesso();
  auto secondo = run(with_deadline(orologio, orologio.adesso() + 100ms, n));
  EXPECT_TRUE(secondo);
  EXPECT_EQ(trascorso(inizio), 0s);
}

TEST_F(TempoTest, WakingAllReachesEveryWaiterAndOneSignalWhenNobodyWaits) {
  struct Caso {
    bool tutti;
    int svegliati;
  };
  for (auto c : {Caso{false, 1}, Caso{true, 3}}) {
    Notifica n;
    int svegliati = 0;
    for (int i = 0; i < 3; ++i) {
      asio::co_spawn(ctx, [](Orologio& o, Notifica& s, int& conta) -> asio::awaitable<void> {
        if (co_await with_deadline(o, o.adesso() + 1s, s)) ++conta;
      }(orologio, n, svegliati), asio::detached);
    }
    ctx.restart();
    // Brings all three tasks to their waits first. A signal given before that would find nobody
    // waiting, and even `notifica_tutti` would then leave just one.
    ctx.poll();
    if (c.tutti) n.notifica_tutti();
    else n.notifica();
    ctx.restart();
    ctx.poll();
    EXPECT_EQ(svegliati, c.svegliati) << c.tutti;
    // Lets the waiters that got no signal reach their deadline, two of them after a plain
    // `notifica`. They end without adding to the count.
    orologio.avanza(1s);
    ctx.restart();
    ctx.run();
    EXPECT_EQ(svegliati, c.svegliati) << c.tutti;
  }
  Notifica n;
  n.notifica_tutti();
  EXPECT_TRUE(run(with_deadline(orologio, orologio.adesso(), n)));
  // The one signal kept was taken by the call above, so this one finds none and its deadline is
  // already due.
  EXPECT_EQ(run(with_deadline(orologio, orologio.adesso(), n)), std::unexpected(TimedOut{}));
}

TEST_F(TempoTest, RetryRoundsOfAHundredMillisecondsUntilAnOverallDeadline) {
  // The direct-delivery retry: rounds of min(now + 100 ms, overall) on one wait object.
  Notifica n;
  auto ciclo = [](Orologio& o, Notifica& segnale) -> asio::awaitable<int> {
    auto fine = o.adesso() + 10s;
    int giri = 0;
    while (o.adesso() < fine) {
      ++giri;
      if (co_await with_deadline(o, std::min(o.adesso() + 100ms, fine), segnale)) co_return giri;
    }
    co_return -giri;
  };
  // Nobody signals, so 10 s in rounds of 100 ms give 100 timeouts. The minus sign marks a loop
  // that ran out, against one that a signal ended.
  EXPECT_EQ(run(ciclo(orologio, n)), -100);
}

TEST_F(TempoTest, ADeadlineThatOverflowsNeverComes) {
  bool finito = false;
  bool scaduto = false;
  asio::cancellation_signal ferma_pausa, ferma_limite;
  // Now plus the longest duration may not fit in an instant; a sum that wrapped round would lie in
  // the past and end the wait at the first poll.
  asio::co_spawn(ctx, sleep_for(orologio, Durata::max()),
                 asio::bind_cancellation_slot(ferma_pausa.slot(), [&](std::exception_ptr e) { finito = !e; }));
  // The work sleeps four years and the clock moves three, so it cannot finish and hide a limit
  // that expired.
  asio::co_spawn(ctx, with_time_limit(orologio, Durata::max(), dopo(orologio, 24h * 365 * 4, 1, nullptr)),
                 asio::bind_cancellation_slot(ferma_limite.slot(), [&](std::exception_ptr, std::expected<int, TimedOut> e) {
                   scaduto = !e;
                 }));
  for (int i = 0; i < 3; ++i) {
    ctx.restart();
    ctx.poll();
    orologio.avanza(24h * 365);
  }
  ctx.restart();
  ctx.poll();
  EXPECT_FALSE(finito);
  EXPECT_FALSE(scaduto);
  // Waits that never end stay until they are cancelled.
  ferma_pausa.emit(asio::cancellation_type::terminal);
  ferma_limite.emit(asio::cancellation_type::terminal);
  ctx.restart();
  // Lets the cancelled waits finish while the flags their handlers write to are still alive.
  ctx.poll();
}

TEST_F(TempoTest, IntervalTicksAtOnceThenOncePerPeriod) {
  auto ticchi = [](Orologio& o) -> asio::awaitable<std::vector<Durata>> {
    auto inizio = o.adesso();
    auto ticker = interval(o, 25s);
    std::vector<Durata> quando;
    for (int i = 0; i < 4; ++i) {
      co_await next_tick(ticker);
      quando.push_back(o.adesso() - inizio);
    }
    co_return quando;
  };
  EXPECT_EQ(run(ticchi(orologio)), (std::vector<Durata>{0s, 25s, 50s, 75s}));
}

TEST_F(TempoTest, ATickerThatFellBehindTicksOnceThenKeepsThePeriod) {
  auto ticchi = [](Orologio& o) -> asio::awaitable<std::vector<Durata>> {
    auto inizio = o.adesso();
    auto ticker = interval(o, 10s);
    std::vector<Durata> quando;
    co_await next_tick(ticker);
    co_await sleep_for(o, 35s);
    for (int i = 0; i < 2; ++i) {
      co_await next_tick(ticker);
      quando.push_back(o.adesso() - inizio);
    }
    co_return quando;
  };
  // The first tick, at 0 s, is not recorded. After the 35 s sleep the ticks due at 10, 20 and 30 s
  // come as a single one at 35 s. The next follows a full period later, at 45 s, and not at 40 s
  // as the old schedule had it.
  EXPECT_EQ(run(ticchi(orologio)), (std::vector<Durata>{35s, 45s}));
}

TEST(ZeroPeriodDeathTest, IntervalWithAZeroPeriodAborts) {
  OrologioVirtuale o;
  // The call runs in a child process that must die with "periodo" in its error output.
  EXPECT_DEATH(interval(o, 0s), "periodo");
}

}  // namespace
}  // namespace qv::esecuzione
