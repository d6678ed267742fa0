#pragma once
// The arithmetic of a first contact spread over threads of its own: the sessions with each of a
// peer's devices and the safety number's half are each a few hundred microseconds, and a first
// message waits on all of them. The number's half is started through the area's face.

#include <cstddef>

#include "qv/esecuzione/runtime.hpp"

namespace qv::client {

// The pool's threads, which the caller joins in a spread: a peer with more devices than four has
// them opened in turns.
inline constexpr std::size_t kFirstContactHelpers = 3;

esecuzione::WorkerPool& first_contact_pool();

}  // namespace qv::client
