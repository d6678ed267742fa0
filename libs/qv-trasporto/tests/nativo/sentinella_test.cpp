#include "nativo/sentinella.hpp"

#include <gtest/gtest.h>

#include <memory>

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include "qv/esecuzione/orologio_virtuale.hpp"

namespace qv::trasporto::detail {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// A watch due a second from now, on a strand of a context the test runs by hand.
struct UnaSentinella : ::testing::Test {
  asio::io_context ctx;
  esecuzione::OrologioVirtuale orologio;
  bool interrotta = false;
  Corrente corrente{[this] { interrotta = true; }};

  std::unique_ptr<Sentinella> arma() {
    auto s = std::make_unique<Sentinella>(asio::make_strand(ctx), orologio, orologio.adesso() + 1s, corrente);
    ctx.poll();
    return s;
  }
};

// Its time comes and it is disarmed and gone, from outside its strand, before the strand runs:
// the watch wakes to find itself disarmed, and the stop lands after it has ended.
TEST_F(UnaSentinella, DisarmedAsItsTimeComesItInterruptsNothingAndLeavesNothingBehind) {
  auto sentinella = arma();
  orologio.avanza(1s);
  sentinella.reset();
  ctx.poll();
  EXPECT_FALSE(interrotta);
}

TEST_F(UnaSentinella, LeftArmedItInterruptsWhenItsTimeComes) {
  auto sentinella = arma();
  orologio.avanza(999ms);
  ctx.poll();
  EXPECT_FALSE(interrotta);
  orologio.avanza(1ms);
  ctx.poll();
  EXPECT_TRUE(interrotta);
  EXPECT_TRUE(sentinella->scattata());
}

}  // namespace
}  // namespace qv::trasporto::detail
