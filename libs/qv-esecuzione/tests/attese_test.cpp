/*
 * Checks that destroying an io_context drops the waits made from it and leaves those of other
 * contexts in the same list. One parameterised body covers both the virtual clock and a
 * notification. The contexts are polled by hand, so a coroutine advances only where the test says
 * so.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "qv/esecuzione/notifica.hpp"
#include "qv/esecuzione/orologio_virtuale.hpp"

namespace qv::esecuzione {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// A coroutine left waiting when its context goes must go with it, as one waiting on a timer
// does: otherwise it keeps alive what it holds, and a later wake-up runs into a freed context.
struct Caso {
  const char* nome;
  std::function<asio::awaitable<void>(OrologioVirtuale&, Notifica&)> attesa;
};

class AtteseDelContestoTest : public ::testing::TestWithParam<Caso> {};

TEST_P(AtteseDelContestoTest, AWaitLeftPendingGoesWithItsContext) {
  OrologioVirtuale orologio;
  Notifica notifica;
  // The coroutine's parameter takes over this only strong reference, so spia expires when the
  // frame is destroyed and shows whether the wait still holds it.
  auto tenuto = std::make_shared<int>(0);
  const std::weak_ptr<int> spia = tenuto;
  {
    asio::io_context ctx;
    auto lavoro = [](std::shared_ptr<int>, asio::awaitable<void> attesa) -> asio::awaitable<void> {
      co_await std::move(attesa);
    };
    asio::co_spawn(ctx, lavoro(std::move(tenuto), GetParam().attesa(orologio, notifica)), asio::detached);
    // Brings the coroutine as far as its wait; before this nothing is in the list to be dropped.
    ctx.poll();
    EXPECT_FALSE(spia.expired()) << "the coroutine is still waiting";
  }
  EXPECT_TRUE(spia.expired());
  // The clock's wait was due after 1h, so this and the notification below would each complete a
  // wait still listed, whose context is gone.
  orologio.avanza(2h);
  notifica.notifica();
}

INSTANTIATE_TEST_SUITE_P(
    Attese, AtteseDelContestoTest,
    ::testing::Values(
        Caso{"orologio", [](OrologioVirtuale& o, Notifica&) { return o.fino_a(o.adesso() + 1h); }},
        Caso{"notifica", [](OrologioVirtuale&, Notifica& n) { return n.attendi(); }}),
    [](const auto& caso) { return std::string(caso.param.nome); });

TEST(AtteseDelContesto, AWaitOfAnotherContextStaysAndCompletes) {
  OrologioVirtuale orologio;
  asio::io_context resta;
  bool svegliato = false;
  asio::co_spawn(
      resta,
      [](OrologioVirtuale& o, bool& fatto) -> asio::awaitable<void> {
        co_await o.fino_a(o.adesso() + 1h);
        fatto = true;
      }(orologio, svegliato),
      asio::detached);
  resta.poll();
  {
    asio::io_context va;
    // Due at the same instant and in the same list as the other wait, so only its context tells
    // the two apart.
    asio::co_spawn(va, orologio.fino_a(orologio.adesso() + 1h), asio::detached);
    va.poll();
  }
  // This only posts the completion to resta; the flag is set when the poll below runs it.
  orologio.avanza(1h);
  resta.restart();
  resta.poll();
  EXPECT_TRUE(svegliato);
}

}  // namespace
}  // namespace qv::esecuzione
