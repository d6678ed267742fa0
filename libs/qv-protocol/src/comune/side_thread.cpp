#include "comune/side_thread.hpp"

#include <system_error>
#include <vector>

#include <pthread.h>

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#endif

namespace qv::protocol {

namespace {

// How long a caller spins on the last job before it sleeps. The job has usually little left by
// then, and a sleeping caller is woken a tenth of a millisecond late on a machine whose idle
// cores doze: a tenth of a megabyte's seal.
constexpr auto kSpinBeforeSleep = std::chrono::microseconds(250);

// Enough for the streams sealed or opened at once by one program.
constexpr std::size_t kMostIdleKept = 4;

std::atomic<bool> side_threads_forked = false;

// Never torn down: a kept thread left waiting costs nothing at exit.
struct IdleThreads {
  std::mutex mutex;
  std::vector<SideThread*> idle;
};

IdleThreads& idle_threads() {
  static IdleThreads* const kept = new IdleThreads();
  return *kept;
}

void pause() {
#if defined(__x86_64__) || defined(_M_X64)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

}  // namespace

SideThread::SideThread() : thread_([this] { run(); }) {}

SideThread::~SideThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

std::unique_ptr<SideThread> SideThread::make() {
  try {
    return std::unique_ptr<SideThread>(new SideThread());
  } catch (const std::system_error&) {
    return nullptr;
  }
}

bool SideThread::in_forked_child() {
  static const bool watching = [] { return pthread_atfork(nullptr, nullptr, [] { side_threads_forked = true; }) == 0; }();
  return watching && side_threads_forked;
}

SideThread* SideThread::lend() {
  if (in_forked_child()) return nullptr;
  auto& kept = idle_threads();
  {
    std::lock_guard lock(kept.mutex);
    if (!kept.idle.empty()) {
      auto* side = kept.idle.back();
      kept.idle.pop_back();
      return side;
    }
  }
  return make().release();
}

void SideThread::give_back(SideThread* side) noexcept {
  if (side == nullptr || in_forked_child()) return;
  side->wait();
  auto& kept = idle_threads();
  {
    std::lock_guard lock(kept.mutex);
    if (kept.idle.size() < kMostIdleKept) {
      kept.idle.push_back(side);
      return;
    }
  }
  delete side;
}

void SideThread::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    last_running_ = false;
  }
  wake_.notify_all();
}

void SideThread::wait() noexcept {
  const auto until = std::chrono::steady_clock::now() + kSpinBeforeSleep;
  while (last_running_.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until) pause();
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [&] { return !busy_; });
    if (jobs_.empty()) return;
    run_next(lock);
  }
}

void SideThread::run() {
  pthread_setname_np(pthread_self(), "morvane-digest");
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [&] { return !busy_ && (!jobs_.empty() || stopping_); });
    if (jobs_.empty()) return;
    run_next(lock);
  }
}

// One job at a time, whichever thread takes it, keeps them in order.
void SideThread::run_next(std::unique_lock<std::mutex>& lock) {
  auto job = std::move(jobs_.front());
  jobs_.pop_front();
  busy_ = true;
  last_running_ = jobs_.empty();
  lock.unlock();
  job();
  lock.lock();
  busy_ = false;
  last_running_ = false;
  wake_.notify_all();
}

}  // namespace qv::protocol
