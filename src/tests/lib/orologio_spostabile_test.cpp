// The clock a test moves while the program runs: a move wakes the waits it passes and only
// those, and a cancelled wait still ends as a cancellation.
#include "lib/orologio_spostabile.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/io_context.hpp>

namespace qv::desktop {
namespace {

using namespace std::chrono_literals;

// A wait on its own thread; its future is ready when the wait ends, holding whether it was
// cancelled.
struct AttesaSuUnFilo {
  boost::asio::io_context ctx{1};
  boost::asio::cancellation_signal annulla;
  std::promise<bool> finita;
  std::thread filo;

  // Whether the wait starts before or after a move, the move is seen: the wait registers its
  // wake-up before it measures the rest.
  AttesaSuUnFilo(OrologioSpostabile& orologio, esecuzione::Istante quando) {
    boost::asio::co_spawn(ctx, orologio.fino_a(quando),
                          boost::asio::bind_cancellation_slot(annulla.slot(), [this](std::exception_ptr e) {
                            finita.set_value(e != nullptr);
                          }));
    filo = std::thread([this] { ctx.run(); });
  }
  ~AttesaSuUnFilo() {
    ctx.stop();
    filo.join();
  }
};

TEST(OrologioSpostabile, AMoveWakesTheWaitsItPassesAndMovesBothTimes) {
  OrologioSpostabile orologio(esecuzione::orologio_di_sistema());
  const auto prima_ms = orologio.unix_ms();
  const auto ora = orologio.adesso();
  AttesaSuUnFilo oltre(orologio, ora + 10h);
  AttesaSuUnFilo presto(orologio, ora + 2h);
  auto finita_presto = presto.finita.get_future();
  auto finita_oltre = oltre.finita.get_future();

  orologio.sposta(3h);
  EXPECT_FALSE(finita_presto.get());
  EXPECT_GE(orologio.unix_ms(), prima_ms + 3 * 3'600'000);
  EXPECT_GE(orologio.adesso(), ora + 3h);
  // The later wait is still pending: cancelling it ends it as a cancellation.
  boost::asio::post(oltre.ctx, [&oltre] { oltre.annulla.emit(boost::asio::cancellation_type::terminal); });
  EXPECT_TRUE(finita_oltre.get());
}

TEST(OrologioSpostabile, TimeNeverGoesBack) {
  OrologioSpostabile orologio(esecuzione::orologio_di_sistema());
  orologio.sposta(1h);
  const auto ora = orologio.adesso();
  const auto ora_ms = orologio.unix_ms();
  orologio.sposta(-2h);
  EXPECT_GE(orologio.adesso(), ora);
  EXPECT_GE(orologio.unix_ms(), ora_ms);
}

}  // namespace
}  // namespace qv::desktop
