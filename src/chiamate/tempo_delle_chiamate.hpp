#pragma once
// The calls' time, on the program's clock. The reducers count milliseconds since 1970 and their
// timers wait out delays: both follow the clock's monotonic time, so that a jump of the wall
// clock moves no ring or reconnection deadline, and a move of the program's clock moves them all.

#include <cstdint>
#include <functional>
#include <memory>

#include "qv/esecuzione/orologio.hpp"

namespace qv::desktop::chiamate {

// The clock's wall time read once, here, then carried on by its monotonic time.
std::function<std::uint64_t()> unix_ms_of_the_calls(std::shared_ptr<esecuzione::Orologio> orologio);

// A time of the calls as the wall clock reads it now. The window counts a call's length from its
// own wall clock, which a suspend (the monotonic time stands still meanwhile) or a step of the
// wall clock has moved away from the calls' time since they started.
std::uint64_t on_the_wall_clock(std::uint64_t ms_delle_chiamate, std::uint64_t ora_delle_chiamate,
                                std::uint64_t ora_di_parete);

// Blocks the calling thread until the delay has passed on the clock: a move of the clock past
// its end wakes it.
std::function<void(esecuzione::Durata)> sleep_of_the_calls(std::shared_ptr<esecuzione::Orologio> orologio);

}  // namespace qv::desktop::chiamate
