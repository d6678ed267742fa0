#include "gruppi/mls/lavori_in_parallelo.hpp"

#include <algorithm>
#include <thread>

#include "gruppi/mls/pool_dei_sigilli.hpp"
#include "qv/esecuzione/spread.hpp"

namespace qv::client::gruppi::mls {
namespace {

// The caller takes jobs as well, so a run ends even when every thread of the pool is busy.
class PoolJobs final : public qv::mls::JobRunner {
 public:
  PoolJobs(esecuzione::WorkerPool& pool, std::size_t helpers) : pool_(pool), helpers_(helpers) {}
  void run(std::size_t count, const std::function<void(std::size_t)>& job) override {
    esecuzione::run_spread(pool_, helpers_, count, job);
  }

 private:
  esecuzione::WorkerPool& pool_;
  std::size_t helpers_;
};

}  // namespace

// One thread fewer than the cores, the caller being the last, and at most eight.
std::size_t commit_pool_threads() {
  static const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 9) - 1;
  return threads;
}

esecuzione::WorkerPool& commit_pool() {
  static esecuzione::WorkerPool pool("morvane-sigilli", commit_pool_threads());
  return pool;
}

qv::mls::JobRunner& commit_jobs() {
  static PoolJobs jobs(commit_pool(), commit_pool_threads());
  return jobs;
}

}  // namespace qv::client::gruppi::mls
