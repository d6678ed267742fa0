#pragma once
// Work that runs beside the caller's, in the order it is handed over, on one thread of its
// own: hashing a long text while the caller encrypts it. The thread is made once and then
// only woken: a thread made for each piece waits for its first turn on a busy machine.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace qv::protocol {

// Below this many bytes a second thread costs more than it saves.
inline constexpr std::size_t kSideThreadMin = 262144;

class SideThread {
 public:
  SideThread(const SideThread&) = delete;
  SideThread& operator=(const SideThread&) = delete;
  // Runs what was handed over first.
  ~SideThread();

  // None when no thread can be had: the caller then does the work itself.
  static std::unique_ptr<SideThread> make();
  // One of the idle threads the process keeps, or a new one, for as long as a stream lasts:
  // making and joining a thread for each stream cost more than a short stream's hash. None
  // when no thread can be had, and in a forked child, whose kept threads did not come along.
  static SideThread* lend();
  // Kept for the next stream once its jobs are done; ended when enough are kept already.
  static void give_back(SideThread* side) noexcept;
  // Whether this process was forked from the one that made its threads: their objects came
  // along, the threads did not. Watched from the first call on, which comes before any thread
  // is kept.
  static bool in_forked_child();

  void post(std::function<void()> job);
  // Returns once every job handed over so far is done. Those not yet started are run here:
  // on a busy machine this thread may not have had its turn yet.
  void wait() noexcept;

 private:
  SideThread();
  void run();
  void run_next(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool busy_ = false;
  bool stopping_ = false;
  // A job is running and none waits behind it: the one case where the caller has nothing to
  // take over and only waits.
  std::atomic<bool> last_running_ = false;
  std::thread thread_;
};

}  // namespace qv::protocol
