/*
 * Waits follow the steady clock and unix_ms the wall clock, so an adjustment of the system's time
 * moves no pending wait; the helpers turn durations into deadlines and milliseconds without
 * wrapping.
 */
#include "qv/esecuzione/orologio.hpp"

#include <limits>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace qv::esecuzione {

namespace asio = boost::asio;

namespace {

class OrologioDiSistema final : public Orologio {
 public:
  Istante adesso() const override { return std::chrono::steady_clock::now(); }
  std::uint64_t unix_ms() const override {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
    return ms.count() < 0 ? 0 : static_cast<std::uint64_t>(ms.count());
  }
  asio::awaitable<void> fino_a(Istante quando) override {
    asio::steady_timer timer(co_await asio::this_coro::executor, quando);
    co_await timer.async_wait(asio::use_awaitable);
  }
};

}  // namespace

std::shared_ptr<Orologio> orologio_di_sistema() {
  static const auto orologio = std::make_shared<OrologioDiSistema>();
  return orologio;
}

std::optional<Istante> scadenza_tra(const Orologio& orologio, Durata durata) {
  auto ora = orologio.adesso();
  if (durata.count() < 0) return ora;
  // Compares before adding, since the sum could overflow: with 10 ticks left up to Istante::max(),
  // a durata of 11 gives nullopt, which sleep_for takes as a wait without end.
  if (durata > Istante::max() - ora) return std::nullopt;
  return ora + durata;
}

std::uint64_t millisecondi(Durata durata) {
  // Truncates toward zero: 1999 microseconds give 1, and a negative duration gives 0 rather than a
  // huge unsigned value.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(durata).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace qv::esecuzione
