#pragma once
// Independent pieces of work that may run at once, such as a commit's seals to the copath.
// The threads are the caller's to give; without them the pieces run one after another.

#include <cstddef>
#include <functional>

namespace qv::mls {

class JobRunner {
 public:
  virtual ~JobRunner() = default;
  // Runs job(0) … job(count - 1), in any order and possibly at once, and returns once all are
  // done. A job does not throw: it leaves its outcome where the caller reads it.
  virtual void run(std::size_t count, const std::function<void(std::size_t)>& job) = 0;
};

// On the caller's thread, in order.
JobRunner& sequential_jobs();

}  // namespace qv::mls
