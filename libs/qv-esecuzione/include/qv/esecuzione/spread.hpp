#pragma once
// Independent pieces of one piece of work spread over a worker pool's threads.

#include <cstddef>
#include <functional>

#include "qv/esecuzione/runtime.hpp"

namespace qv::esecuzione {

// Runs job(0) … job(count - 1) on at most `helpers` of the pool's threads and on the caller's,
// and returns once all are done. The caller takes jobs too, so it finishes even when every
// thread of the pool is busy, and may itself be one of them.
void run_spread(WorkerPool& pool, std::size_t helpers, std::size_t count, const std::function<void(std::size_t)>& job);

}  // namespace qv::esecuzione
