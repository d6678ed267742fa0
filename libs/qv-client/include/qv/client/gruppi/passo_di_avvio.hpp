#pragma once
// The pass at open that takes up the work an earlier run left in progress (the outbox, message
// rows, deletions for everyone, recorded group transitions).

#include <memory>

#include "qv/store/base/store.hpp"

namespace qv::client {

class StartupPass {
 public:
  virtual ~StartupPass() = default;
  [[nodiscard]] virtual store::Result<void> run(store::Store& store) = 0;
};

// Until the group transitions take up their work: there is none to take up.
std::shared_ptr<StartupPass> nothing_to_resume();

}  // namespace qv::client
