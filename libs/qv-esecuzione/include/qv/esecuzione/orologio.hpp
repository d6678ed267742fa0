#pragma once
// The clock every timing rule reads: monotonic instants for deadlines and pauses, wall-clock
// milliseconds for what is stored or compared with the service. Tests hand in a virtual one.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>

namespace qv::esecuzione {

using Durata = std::chrono::nanoseconds;
using Istante = std::chrono::steady_clock::time_point;

class Orologio {
 public:
  virtual ~Orologio() = default;
  virtual Istante adesso() const = 0;
  // Milliseconds since 1970-01-01 00:00 UTC.
  virtual std::uint64_t unix_ms() const = 0;
  // Completes at the instant, on the awaiting coroutine's executor. Cancelling the awaiting
  // operation ends the wait with boost::system::system_error (operation_aborted).
  [[nodiscard]] virtual boost::asio::awaitable<void> fino_a(Istante quando) = 0;
};

std::shared_ptr<Orologio> orologio_di_sistema();

// Now plus the duration; none when the sum overflows the clock (a wait that never ends).
std::optional<Istante> scadenza_tra(const Orologio& orologio, Durata durata);

// Whole milliseconds of a duration, as the error texts write it.
std::uint64_t millisecondi(Durata durata);

}  // namespace qv::esecuzione
