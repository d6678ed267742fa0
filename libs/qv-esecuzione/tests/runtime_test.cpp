#include "qv/esecuzione/runtime.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <future>
#include <latch>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>

#include "qv/esecuzione/notifica.hpp"
#include "qv/esecuzione/tempo.hpp"

namespace qv::esecuzione {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

std::string nome_del_thread() {
  char nome[16] = {};
  pthread_getname_np(pthread_self(), nome, sizeof nome);
  return nome;
}

TEST(RuntimeTest, TasksRunOnTheNamedWorkerThreads) {
  auto runtime = client_runtime(orologio_di_sistema());
  auto nome = block_on(*runtime, []() -> asio::awaitable<std::string> { co_return nome_del_thread(); }());
  EXPECT_TRUE(nome == "morvane-esec-0" || nome == "morvane-esec-1") << nome;
}

// Two branches of one task, each entering and leaving many times; `insieme` counts the times
// one found the other inside.
asio::awaitable<void> ramo(std::atomic<int>& dentro, std::atomic<int>& insieme) {
  for (int i = 0; i < 1000; ++i) {
    if (dentro.fetch_add(1) != 0) insieme.fetch_add(1);
    std::this_thread::sleep_for(20us);
    dentro.fetch_sub(1);
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  }
}

asio::awaitable<void> due_rami(std::atomic<int>& dentro, std::atomic<int>& insieme) {
  using namespace asio::experimental::awaitable_operators;
  co_await (ramo(dentro, insieme) && ramo(dentro, insieme));
}

// The runtime has two threads; a time limit's race or a parallel group whose branches ran on
// both at once corrupted the group's cancellation state.
TEST(RuntimeTest, TheBranchesOfOneTaskNeverRunAtOnce) {
  auto runtime = client_runtime(orologio_di_sistema());
  std::atomic<int> dentro = 0;
  std::atomic<int> insieme = 0;
  block_on(*runtime, due_rami(dentro, insieme));
  EXPECT_EQ(insieme.load(), 0);

  std::promise<void> fatto;
  auto fine = fatto.get_future();
  auto handle = spawn_task(runtime->executor(), [](std::atomic<int>& d, std::atomic<int>& n, std::promise<void>& p) -> asio::awaitable<void> {
    co_await due_rami(d, n);
    p.set_value();
  }(dentro, insieme, fatto));
  ASSERT_EQ(fine.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(insieme.load(), 0);
}

TEST(RuntimeTest, ADroppedHandleLeavesTheTaskRunningToItsEnd) {
  auto runtime = client_runtime(orologio_di_sistema());
  std::promise<void> fatto;
  auto fine = fatto.get_future();
  {
    auto handle = spawn_task(runtime->executor(), [](std::promise<void>& p) -> asio::awaitable<void> {
      asio::steady_timer t(co_await asio::this_coro::executor, 10ms);
      co_await t.async_wait(asio::use_awaitable);
      p.set_value();
    }(fatto));
  }
  EXPECT_EQ(fine.wait_for(10s), std::future_status::ready);
}

TEST(RuntimeTest, CancelEndsTheTaskAtItsNextWaitAndRunsItsGuards) {
  auto runtime = client_runtime(orologio_di_sistema());
  auto finito = std::make_shared<std::promise<void>>();
  auto fine = finito->get_future();
  auto handle = spawn_task(runtime->executor(), [](std::shared_ptr<std::promise<void>> p) -> asio::awaitable<void> {
    struct Guardia {
      std::shared_ptr<std::promise<void>> p;
      ~Guardia() { p->set_value(); }
    } guardia{std::move(p)};
    Notifica mai;
    co_await mai.attendi();
  }(finito));
  std::this_thread::sleep_for(20ms);
  handle.cancel();
  EXPECT_EQ(fine.wait_for(10s), std::future_status::ready);
}

TEST(RuntimeTest, BlockingWorkRunsOnThePoolAndResumesOnTheRuntime) {
  auto runtime = client_runtime(orologio_di_sistema());
  WorkerPool pool("morvane-pool", 2);
  auto nomi = block_on(*runtime, [](WorkerPool& p) -> asio::awaitable<std::pair<std::string, std::string>> {
    auto la = co_await run_blocking(p, [] { return nome_del_thread(); });
    co_return std::pair{la, nome_del_thread()};
  }(pool));
  EXPECT_EQ(nomi.first.rfind("morvane-pool-", 0), 0u) << nomi.first;
  EXPECT_EQ(nomi.second.rfind("morvane-esec-", 0), 0u) << nomi.second;
}

TEST(RuntimeTest, AnExceptionOfBlockingWorkReachesTheCaller) {
  auto runtime = client_runtime(orologio_di_sistema());
  WorkerPool pool("morvane-pool", 1);
  auto lavoro = [](WorkerPool& p) -> asio::awaitable<int> {
    co_return co_await run_blocking(p, []() -> int { throw std::runtime_error("rotto"); });
  };
  EXPECT_THROW(block_on(*runtime, lavoro(pool)), std::runtime_error);
}

// Holds the one thread of a pool until let go.
struct Fermo {
  std::promise<void> preso;
  std::latch libero{1};

  void tieni_su(WorkerPool& pool) {
    asio::post(pool.executor(), [this] {
      preso.set_value();
      libero.wait();
    });
  }
};

// The order is held by hand on a pool of one thread. The caller is cancelled once the work has
// ended, and what the cancellation sends to the pool waits there behind a hold until the caller
// has taken the result and gone on.
TEST(RuntimeTest, ACancellationThatLandsAfterTheBlockingWorkEndedTouchesNothing) {
  WorkerPool pool("morvane-pool", 1);
  asio::io_context chiamante;
  Fermo prima_della_fine;
  Fermo dopo_la_fine;
  asio::cancellation_signal annulla;
  std::optional<int> esito;
  bool fallito = false;
  asio::co_spawn(
      chiamante,
      [](WorkerPool& p, Fermo& f) -> asio::awaitable<int> {
        // Posted from inside the work, the hold comes before the work's own last step on the pool.
        co_return co_await run_blocking(p, [&] {
          f.tieni_su(p);
          return 7;
        });
      }(pool, prima_della_fine),
      asio::bind_cancellation_slot(annulla.slot(), [&](std::exception_ptr e, int v) {
        fallito = e != nullptr;
        if (!e) esito = v;
      }));
  chiamante.poll();
  prima_della_fine.preso.get_future().wait();
  dopo_la_fine.tieni_su(pool);
  annulla.emit(asio::cancellation_type::terminal);
  chiamante.poll();
  prima_della_fine.libero.count_down();
  dopo_la_fine.preso.get_future().wait();
  chiamante.run();
  dopo_la_fine.libero.count_down();
  // What the cancellation left on the pool runs before the pool stops.
  std::promise<void> passato;
  asio::post(pool.executor(), [&] { passato.set_value(); });
  passato.get_future().wait();
  EXPECT_FALSE(fallito);
  EXPECT_EQ(esito, 7);
}

// A client closed while a pool still recodes a picture for it: the runtime's end must wait until
// the work's side has let go of the runtime's executor, or that side reads the freed context.
// The work runs on a context the test drives, so it ends only when the test says.
TEST(RuntimeTest, ARuntimeEndedWhileWorkElsewhereOwesItAResultWaitsForThatWork) {
  asio::io_context altrove;
  auto tenuto = asio::make_work_guard(altrove);
  auto runtime = client_runtime(orologio_di_sistema());
  spawn_task(runtime->executor(), [](asio::io_context& ctx) -> asio::awaitable<void> {
    co_await run_on(asio::make_strand(ctx), []() -> asio::awaitable<int> {
      co_await asio::post(asio::use_awaitable);
      co_return 7;
    }());
  }(altrove));
  // The work's first step: the caller has handed it over.
  ASSERT_EQ(altrove.run_one(), 1u);
  auto finito = std::async(std::launch::async, [&runtime] { runtime.reset(); });
  // Long enough for an end that does not wait to be over before the work goes on.
  EXPECT_EQ(finito.wait_for(500ms), std::future_status::timeout);
  tenuto.reset();
  altrove.run();
  EXPECT_EQ(finito.wait_for(10s), std::future_status::ready);
}

TEST(RuntimeTest, ATimeLimitOnTheRealClockExpires) {
  auto runtime = client_runtime(orologio_di_sistema());
  auto esito = block_on(*runtime, [](Orologio& o) -> asio::awaitable<std::expected<void, TimedOut>> {
    Notifica mai;
    co_return co_await with_time_limit(o, 20ms, mai.attendi());
  }(runtime->orologio()));
  EXPECT_EQ(esito, std::unexpected(TimedOut{}));
}

}  // namespace
}  // namespace qv::esecuzione
