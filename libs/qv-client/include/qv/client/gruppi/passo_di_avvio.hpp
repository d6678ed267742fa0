#pragma once
// The pass at open that takes up the work an earlier run left in progress (the outbox, message
// rows, deletions for everyone, uploads, recorded group transitions). It runs only while this process is
// alone on the data folder, inside one write transaction.

#include <memory>

#include "qv/store/base/store.hpp"

namespace qv::client {

class StartupPass {
 public:
  virtual ~StartupPass() = default;
  [[nodiscard]] virtual store::Result<void> run(store::Store& store) = 0;
};

// Rows left "in_invio" go back to "in_coda", deferred deletions for everyone are settled or marked
// as gone out, uploads that nothing will send are abandoned, and the recorded group transitions
// lose the hold of the process that no longer exists, so that the session's first run takes them
// up again.
std::shared_ptr<StartupPass> start_up_pass();

}  // namespace qv::client
