#include "qv/esecuzione/turno.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "qv/esecuzione/notifica.hpp"

namespace qv::esecuzione {
namespace {

namespace asio = boost::asio;

// The first holder keeps the turn across a suspension; the others wait in the order they came.
TEST(Turno, OneHolderAtATimeInArrivalOrder) {
  asio::io_context context;
  Turno turno;
  std::vector<std::string> passi;
  auto chi = [&](std::string nome) -> asio::awaitable<void> {
    auto held = co_await turno.prendi();
    passi.push_back(nome + " entra");
    // Gives every other task the chance to run while the turn is held.
    co_await asio::post(context, asio::use_awaitable);
    passi.push_back(nome + " esce");
  };
  for (const char* nome : {"a", "b", "c"}) asio::co_spawn(context, chi(nome), asio::detached);
  context.run();
  EXPECT_EQ(passi, (std::vector<std::string>{"a entra", "a esce", "b entra", "b esce", "c entra", "c esce"}));
}

// Each taker notes when it has the turn, then keeps it until it is cancelled.
struct TreCheAspettano : ::testing::Test {
  Turno turno;
  Notifica mai;
  std::vector<std::string> presi;
  asio::cancellation_signal annulla[3];
  // Goes first, with the frames still waiting in it.
  asio::io_context ctx;

  asio::awaitable<void> prende(std::string chi) {
    const auto preso = co_await turno.prendi();
    presi.push_back(std::move(chi));
    co_await mai.attendi();
  }
  void avvia(int i, std::string chi) {
    asio::co_spawn(ctx, prende(std::move(chi)), asio::bind_cancellation_slot(annulla[i].slot(), asio::detached));
    corri();
  }
  void annulla_e_corri(int i) {
    annulla[i].emit(asio::cancellation_type::terminal);
    corri();
  }
  // A context that ran out of work stops until it is restarted.
  void corri() {
    ctx.restart();
    ctx.poll();
  }
};

TEST_F(TreCheAspettano, ATurnGoesWithItsHoldersCancellationAndSkipsAWaiterThatGaveUp) {
  avvia(0, "a");
  avvia(1, "b");
  avvia(2, "c");
  EXPECT_EQ(presi, std::vector<std::string>{"a"});
  // b gives up while waiting: the turn a lets go of reaches c.
  annulla_e_corri(1);
  EXPECT_EQ(presi, std::vector<std::string>{"a"});
  annulla_e_corri(0);
  EXPECT_EQ(presi, (std::vector<std::string>{"a", "c"}));
  annulla_e_corri(2);
  avvia(1, "d");
  EXPECT_EQ(presi, (std::vector<std::string>{"a", "c", "d"}));
}

}  // namespace
}  // namespace qv::esecuzione
