#pragma once
// A commit's seals to the copath, spread over a pool of the client's threads and the caller's.

#include <cstddef>
#include <functional>

#include "qv/esecuzione/runtime.hpp"
#include "qv/mls/job_runner.hpp"

namespace qv::client::gruppi::mls {

// The caller takes jobs as well, so a run ends even when every thread of the pool is busy.
class PoolJobs final : public qv::mls::JobRunner {
 public:
  PoolJobs(esecuzione::WorkerPool& pool, std::size_t helpers) : pool_(pool), helpers_(helpers) {}
  void run(std::size_t count, const std::function<void(std::size_t)>& job) override;

 private:
  esecuzione::WorkerPool& pool_;
  std::size_t helpers_;
};

// The threads every group of this client commits with.
esecuzione::WorkerPool& commit_pool();
std::size_t commit_pool_threads();
PoolJobs& commit_jobs();

}  // namespace qv::client::gruppi::mls
