#pragma once
// The threads behind commit_jobs(), for the runner itself and for tests that hold them busy.

#include <cstddef>

#include "qv/esecuzione/runtime.hpp"

namespace qv::client::gruppi::mls {

esecuzione::WorkerPool& commit_pool();
std::size_t commit_pool_threads();

}  // namespace qv::client::gruppi::mls
