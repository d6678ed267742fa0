/*
 * Gives the calls a millisecond clock that runs on monotonic time, a conversion from it to the
 * wall clock, and a blocking sleep. The returned functions share ownership of the clock, so they
 * can outlive the caller's own pointer.
 */
#include "chiamate/tempo_delle_chiamate.hpp"

#include <chrono>
#include <exception>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "qv/esecuzione/tempo.hpp"

namespace qv::desktop::chiamate {

std::function<std::uint64_t()> unix_ms_of_the_calls(std::shared_ptr<esecuzione::Orologio> orologio) {
  // Both readings come before the pointer is moved into the closure. With a start of 1000 ms and
  // 250 ms elapsed, the closure returns 1250.
  const auto inizio = orologio->adesso();
  const auto inizio_ms = orologio->unix_ms();
  return [orologio = std::move(orologio), inizio, inizio_ms] {
    const auto trascorsi = std::chrono::duration_cast<std::chrono::milliseconds>(orologio->adesso() - inizio);
    return inizio_ms + static_cast<std::uint64_t>(trascorsi.count());
  };
}

std::uint64_t on_the_wall_clock(std::uint64_t ms_delle_chiamate, std::uint64_t ora_delle_chiamate,
                                std::uint64_t ora_di_parete) {
  // The unsigned difference may wrap, and the signed cast turns it back into a negative offset:
  // calls at 10000 and wall at 9400 give -600, so a call time of 8000 becomes 7400.
  const auto scarto = static_cast<std::int64_t>(ora_di_parete - ora_delle_chiamate);
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(ms_delle_chiamate) + scarto);
}

std::function<void(esecuzione::Durata)> sleep_of_the_calls(std::shared_ptr<esecuzione::Orologio> orologio) {
  return [orologio = std::move(orologio)](esecuzione::Durata durata) {
    boost::asio::io_context ctx(1);
    // A wait on an injected clock need not be work that the context knows of: a guard keeps it
    // running until the wait is over.
    auto guardia = boost::asio::make_work_guard(ctx);
    boost::asio::co_spawn(ctx, esecuzione::sleep_for(*orologio, durata),
                          [&guardia](std::exception_ptr) { guardia.reset(); });
    // Returns once the handler has dropped the guard, which it does even if the wait ended with an
    // exception.
    ctx.run();
  };
}

}  // namespace qv::desktop::chiamate
