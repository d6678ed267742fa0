#include "qv/esecuzione/altrove.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/system_error.hpp>

namespace qv::esecuzione {
namespace {

namespace asio = boost::asio;
using Filo = asio::strand<asio::io_context::executor_type>;

// The caller and the work each on a context of their own, both run by hand from the test, so
// every order is the one written. `fine` is what the caller ended with: its value, or the text
// of what it threw.
struct DueContesti : ::testing::Test {
  // The caller's frames hold the strand: its context goes last.
  asio::io_context del_lavoro;
  asio::io_context del_chiamante;
  Filo filo = asio::make_strand(del_lavoro);
  asio::cancellation_signal annulla;
  std::optional<std::string> fine;

  void chiama(asio::awaitable<std::string> chiamante) {
    asio::co_spawn(del_chiamante, std::move(chiamante),
                   asio::bind_cancellation_slot(annulla.slot(), [this](std::exception_ptr e, std::string v) {
                     if (!e) {
                       fine = std::move(v);
                       return;
                     }
                     try {
                       std::rethrow_exception(e);
                     } catch (const std::exception& ex) {
                       fine = std::string("lanciato: ") + ex.what();
                     }
                   }));
  }
};

// Each side checks where it runs.
asio::awaitable<std::string> sul_filo(Filo filo, asio::io_context& del_chiamante, asio::awaitable<std::string> lavoro) {
  auto esito = co_await run_on(filo, std::move(lavoro));
  if (filo.running_in_this_thread() || !del_chiamante.get_executor().running_in_this_thread())
    co_return "ripreso fuori posto";
  co_return esito;
}

asio::awaitable<std::string> controlla(Filo filo, std::string valore) {
  co_return filo.running_in_this_thread() ? valore : "lavoro fuori dal filo";
}

TEST_F(DueContesti, TheWorkRunsOnTheStrandAndTheCallerResumesOnItsOwnExecutor) {
  chiama(sul_filo(filo, del_chiamante, controlla(filo, "fatto")));
  del_chiamante.poll();
  EXPECT_FALSE(fine);
  del_lavoro.poll();
  EXPECT_FALSE(fine);
  del_chiamante.poll();
  EXPECT_EQ(fine, "fatto");
}

TEST_F(DueContesti, WhatTheWorkThrowsReachesTheCaller) {
  chiama(sul_filo(filo, del_chiamante, []() -> asio::awaitable<std::string> {
    throw std::runtime_error("rotto");
    co_return "";
  }()));
  del_chiamante.poll();
  del_lavoro.poll();
  del_chiamante.poll();
  EXPECT_EQ(fine, "lanciato: rotto");
}

// The work has ended on the strand when the caller's cancellation reaches it there: the result
// stands. (A cancellation reaches the caller's frames through its own executor first.)
TEST_F(DueContesti, ACancellationThatLandsAfterTheWorkEndedLeavesTheResult) {
  chiama(sul_filo(filo, del_chiamante, controlla(filo, "fatto")));
  del_chiamante.poll();
  del_lavoro.poll_one();
  annulla.emit(asio::cancellation_type::terminal);
  del_chiamante.poll();
  EXPECT_FALSE(fine);
  del_lavoro.poll();
  del_chiamante.poll();
  EXPECT_EQ(fine, "fatto");
}

TEST_F(DueContesti, ACancellationOfTheCallerStopsTheWorkOnItsStrand) {
  auto attesa = [](Filo f) -> asio::awaitable<std::string> {
    asio::steady_timer mai(f, asio::steady_timer::time_point::max());
    try {
      co_await mai.async_wait(asio::use_awaitable);
    } catch (const boost::system::system_error& e) {
      if (e.code() != asio::error::operation_aborted) throw;
      co_return f.running_in_this_thread() ? "fermato" : "fermato fuori dal filo";
    }
    co_return "scaduto";
  };
  chiama(sul_filo(filo, del_chiamante, attesa(filo)));
  del_chiamante.poll();
  del_lavoro.poll();
  annulla.emit(asio::cancellation_type::terminal);
  del_chiamante.poll();
  EXPECT_FALSE(fine);
  del_lavoro.poll();
  del_chiamante.poll();
  EXPECT_EQ(fine, "fermato");
}

}  // namespace
}  // namespace qv::esecuzione
