/*
 * Runs jobs 0 to count - 1 one after another on the caller's thread, through one shared static
 * instance.
 */
#include "qv/mls/job_runner.hpp"

namespace qv::mls {
namespace {

class SequentialJobs final : public JobRunner {
 public:
  void run(std::size_t count, const std::function<void(std::size_t)>& job) override {
    for (std::size_t i = 0; i < count; ++i) job(i);
  }
};

}  // namespace

JobRunner& sequential_jobs() {
  static SequentialJobs jobs;
  return jobs;
}

}  // namespace qv::mls
