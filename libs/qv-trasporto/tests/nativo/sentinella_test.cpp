#include "nativo/sentinella.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include "qv/esecuzione/orologio_virtuale.hpp"

namespace qv::trasporto::detail {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// The watch's time comes and it is disarmed and gone, from outside its strand, before the
// strand runs: the watch wakes to find itself disarmed, and the stop lands after it has ended.
TEST(SentinellaTest, DisarmedAsItsTimeComesItInterruptsNothingAndLeavesNothingBehind) {
  asio::io_context ctx;
  esecuzione::OrologioVirtuale orologio;
  bool interrotta = false;
  Corrente corrente{[&] { interrotta = true; }};
  {
    Sentinella sentinella(asio::make_strand(ctx), orologio, orologio.adesso() + 1s, corrente);
    ctx.poll();
    orologio.avanza(1s);
  }
  ctx.poll();
  EXPECT_FALSE(interrotta);
}

TEST(SentinellaTest, LeftArmedItInterruptsWhenItsTimeComes) {
  asio::io_context ctx;
  esecuzione::OrologioVirtuale orologio;
  bool interrotta = false;
  Corrente corrente{[&] { interrotta = true; }};
  Sentinella sentinella(asio::make_strand(ctx), orologio, orologio.adesso() + 1s, corrente);
  ctx.poll();
  orologio.avanza(999ms);
  ctx.poll();
  EXPECT_FALSE(interrotta);
  orologio.avanza(1ms);
  ctx.poll();
  EXPECT_TRUE(interrotta);
  EXPECT_TRUE(sentinella.scattata());
}

}  // namespace
}  // namespace qv::trasporto::detail
