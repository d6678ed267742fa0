#pragma once
// The arithmetic of a first contact spread over threads of its own: the sessions with each of a
// peer's devices and the safety number's half are each a few hundred microseconds, and a first
// message waits on all of them. The number's half is started through the area's face.

#include "qv/esecuzione/runtime.hpp"

namespace qv::client {

esecuzione::WorkerPool& first_contact_pool();
// The pool's threads, which the caller joins in a spread.
std::size_t first_contact_helpers();

}  // namespace qv::client
