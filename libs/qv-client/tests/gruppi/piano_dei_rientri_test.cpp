/*
 * Exercises the plan that delays, repeats and cancels re-entry passes, on a virtual clock, so that
 * half an hour of waiting costs no real time. The tests hand the plan coroutines that note when
 * they run, then alternate between running what is ready and moving the clock to its next
 * deadline. Passes scheduled for a group replace one another while they wait. Retries after a
 * failure keep a row per request, and first_due reads those rows when it chooses the next waiting
 * request.
 */
#include "gruppi/piano_dei_rientri.hpp"

#include <gtest/gtest.h>

#include <functional>

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include "qv/esecuzione/orologio_virtuale.hpp"

namespace qv::client::gruppi {
namespace {

struct Piano : testing::Test {
  // Gives a pass that notes its run time in milliseconds since the fixture was built. The vector
  // is held by reference and must outlive every run of the pass.
  PianoDeiRientri::Passo conta(std::vector<std::uint64_t>& quando) {
    // The captures live in the lambda and not in the coroutine's frame, so the plan has to keep
    // the Passo alive until its body has run.
    return [this, &quando]() -> boost::asio::awaitable<void> {
      quando.push_back(orologio.unix_ms() - inizio);
      co_return;
    };
  }
  // Runs everything ready, jumps to the next deadline, and stops when no timer is left. restart
  // comes before each poll because an io_context that ran out of work counts as stopped, and poll
  // would then return at once.
  void corri_tutto() {
    while (true) {
      ctx.restart();
      ctx.poll();
      if (!orologio.avanza_alla_prossima()) break;
    }
    ctx.restart();
    ctx.poll();
  }

  // Destroyed in reverse order, so the plan goes before the clock and the context its tasks use.
  // inizio reads the clock and must stay below it.
  boost::asio::io_context ctx;
  esecuzione::OrologioVirtuale orologio;
  const std::uint64_t inizio = orologio.unix_ms();
  PianoDeiRientri piano;
};

// Each pass is a task on a strand of its own: on the runtime's bare executor, run by two threads,
// the branches of the pass's own time limits would run beside each other.
TEST_F(Piano, EveryPassRunsOnAStrandOfItsOwn) {
  // The three ways by which a pass gets started; each uses a key of its own, so none replaces
  // another.
  const std::function<void(PianoDeiRientri::Passo)> avvii[] = {
      [&](PianoDeiRientri::Passo p) { piano.schedule_reentry_check(ctx.get_executor(), orologio, "g", 0, std::move(p)); },
      [&](PianoDeiRientri::Passo p) { ASSERT_TRUE(piano.retry_after_failure(ctx.get_executor(), orologio, "f", std::move(p))); },
      [&](PianoDeiRientri::Passo p) { piano.arm_reentry_timer(ctx.get_executor(), orologio, "t", 1'000, std::move(p)); },
  };
  piano.set_slot_ms(1'000);
  for (std::size_t i = 0; i < std::size(avvii); ++i) {
    // Three outcomes: -1 if the pass never ran, 0 if it ran without a strand, 1 if it ran on one.
    // Comparing with 1 catches both failures.
    int sul_suo_filo = -1;
    avvii[i]([&]() -> boost::asio::awaitable<void> {
      const auto ex = co_await boost::asio::this_coro::executor;
      // target matches the exact type only, so a strand over the type-erased executor and one over
      // the io_context's own executor are asked for separately.
      sul_suo_filo = ex.target<boost::asio::strand<boost::asio::any_io_executor>>() != nullptr ||
                             ex.target<boost::asio::strand<boost::asio::io_context::executor_type>>() != nullptr;
    });
    corri_tutto();
    EXPECT_EQ(sul_suo_filo, 1) << i;
  }
}

TEST_F(Piano, ABurstForOneGroupRunsThePassOnceAfterTheLastDelay) {
  std::vector<std::uint64_t> a;
  std::vector<std::uint64_t> b;
  // Due at 5000 at first; the second call at 1000 moves it to 1000 + 5000 = 6000 and the first
  // deadline no longer fires. Group b, with no delay, runs at 1000, untouched by a's waiting.
  piano.schedule_reentry_check(ctx.get_executor(), orologio, "a", 5'000, conta(a));
  orologio.avanza(std::chrono::milliseconds(1'000));
  piano.schedule_reentry_check(ctx.get_executor(), orologio, "a", 5'000, conta(a));
  piano.schedule_reentry_check(ctx.get_executor(), orologio, "b", 0, conta(b));
  corri_tutto();
  EXPECT_EQ(a, std::vector<std::uint64_t>{6'000});
  EXPECT_EQ(b, std::vector<std::uint64_t>{1'000});

  // Once a run has started, a new scheduling gives one more.
  piano.schedule_reentry_check(ctx.get_executor(), orologio, "a", 0, conta(a));
  corri_tutto();
  EXPECT_EQ(a.size(), 2u);
}

TEST_F(Piano, FailedAttemptsWaitTwiceAsLongEachTimeAndTheSeventhWaitsForTheRound) {
  std::vector<std::uint64_t> delays;
  std::vector<std::uint64_t> passes;
  // The wait starts at 60 seconds and doubles: the sixth is 60 * 32 = 1920.
  for (int i = 0; i < 6; ++i) {
    const auto delay = piano.retry_after_failure(ctx.get_executor(), orologio, "f", conta(passes));
    ASSERT_TRUE(delay);
    delays.push_back(*delay / 1000);
    // While a retry waits, the row holds the moment it is due. After the run that becomes 0 but
    // the row stays, which is how the next failure knows to wait longer.
    EXPECT_EQ(piano.retry_of("f")->prossimo_ms, orologio.unix_ms() + *delay);
    corri_tutto();
    EXPECT_EQ(piano.retry_of("f")->prossimo_ms, 0u);
  }
  EXPECT_EQ(delays, (std::vector<std::uint64_t>{60, 120, 240, 480, 960, 1'920}));
  EXPECT_EQ(passes.size(), 6u);
  // The seventh failure returns no delay and starts no timer, so the count of passes stays at six.
  EXPECT_FALSE(piano.retry_after_failure(ctx.get_executor(), orologio, "f", conta(passes)));
  // Stopped: no later pass tries it until the round clears the rows.
  EXPECT_EQ(piano.retry_of("f"), (RiprovaDelRientro{std::numeric_limits<std::uint64_t>::max(), 7}));
  corri_tutto();
  EXPECT_EQ(passes.size(), 6u);
  piano.clear_retries();
  EXPECT_FALSE(piano.retry_of("f"));
}

TEST_F(Piano, RowsOfRequestsNoLongerWaitingArePruned) {
  std::vector<std::uint64_t> passes;
  for (const auto* firma : {"resta", "va", "torna"}) {
    ASSERT_TRUE(piano.retry_after_failure(ctx.get_executor(), orologio, firma, conta(passes)));
  }
  // Drops the rows whose request is not named here; forget_retry below drops a single one and
  // leaves the others.
  piano.keep_retries_of({"resta", "torna"});
  EXPECT_TRUE(piano.retry_of("resta"));
  EXPECT_FALSE(piano.retry_of("va"));
  piano.forget_retry("torna");
  EXPECT_FALSE(piano.retry_of("torna"));
  EXPECT_TRUE(piano.retry_of("resta"));
}

TEST_F(Piano, ACancelledRetryNeverRuns) {
  std::vector<std::uint64_t> passes;
  ASSERT_TRUE(piano.retry_after_failure(ctx.get_executor(), orologio, "f", conta(passes)));
  // Cancelling removes the row as well as the timer, and a key that was never scheduled is simply
  // ignored.
  piano.cancel_reentry_task("f");
  piano.cancel_reentry_task("nessuna");
  corri_tutto();
  EXPECT_TRUE(passes.empty());
  EXPECT_FALSE(piano.retry_of("f"));
}

TEST_F(Piano, AWaitingRequestComesDueAtItsTurn) {
  auto attesa = [](std::string firma, std::uint64_t arrivata, std::uint32_t posto) {
    protocol::RientroInAttesa r;
    r.richiesta.firma = std::move(firma);
    r.arrivata_ms = arrivata;
    r.posto = posto;
    return r;
  };
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  const std::vector<protocol::RientroInAttesa> waiting = {attesa("tardi", 1'000, 2), attesa("subito", 5'000, 0)};
  // Place 0 waits for no slot: the request is due at the very millisecond it arrived, 5000, and
  // not at 4999.
  EXPECT_EQ(piano.first_due(waiting, 4'999), nullptr);
  ASSERT_NE(piano.first_due(waiting, 5'000), nullptr);
  EXPECT_EQ(piano.first_due(waiting, 5'000)->richiesta.firma, "subito");
  // Both are due by now. The choice falls on tardi, first in the list and first to arrive,
  // although subito came due earlier.
  EXPECT_EQ(piano.first_due(waiting, 61'000)->richiesta.firma, "tardi");

  // A retry still ahead keeps its request back, not the others.
  std::vector<std::uint64_t> passes;
  ASSERT_TRUE(piano.retry_after_failure(ctx.get_executor(), orologio, "tardi", conta(passes)));
  EXPECT_EQ(piano.first_due(waiting, 61'000)->richiesta.firma, "subito");

  // One slot added to max - 10 would wrap round to a small number and make the request due at
  // once. The sum has to stop at max instead: not due at max - 1, due at max.
  const std::vector<protocol::RientroInAttesa> overflow = {attesa("o", max - 10, 1)};
  EXPECT_EQ(piano.first_due(overflow, max - 1), nullptr);
  EXPECT_NE(piano.first_due(overflow, max), nullptr);

  // A plan built with no slot finds nothing due, even at max, when every request would have had
  // its turn.
  PianoDeiRientri spento(std::nullopt);
  EXPECT_EQ(spento.first_due(waiting, max), nullptr);
}

}  // namespace
}  // namespace qv::client::gruppi
