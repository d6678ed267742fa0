#include "qv/esecuzione/spread.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <boost/asio/post.hpp>

namespace qv::esecuzione {

void run_spread(WorkerPool& pool, std::size_t helpers, std::size_t count, const std::function<void(std::size_t)>& job) {
  // Shared with the helpers: one may start after every job is done and the caller gone.
  struct Spread {
    std::atomic<std::size_t> next = 0;
    std::size_t done = 0;
    std::mutex mutex;
    std::condition_variable all_done;
  };
  auto spread = std::make_shared<Spread>();
  // `job` is only called for an index below `count`, so never by a helper that comes late.
  auto take_jobs = [spread, count, &job] {
    std::size_t finished = 0;
    for (auto k = spread->next.fetch_add(1); k < count; k = spread->next.fetch_add(1)) {
      job(k);
      ++finished;
    }
    if (finished == 0) return;
    std::lock_guard lock(spread->mutex);
    spread->done += finished;
    if (spread->done == count) spread->all_done.notify_all();
  };
  const auto posted = std::min(helpers, count > 0 ? count - 1 : 0);
  for (std::size_t i = 0; i < posted; ++i) boost::asio::post(pool.executor(), take_jobs);
  take_jobs();
  std::unique_lock lock(spread->mutex);
  spread->all_done.wait(lock, [&] { return spread->done == count; });
}

}  // namespace qv::esecuzione
