#include "comune/side_thread.hpp"

#include <system_error>

#include <pthread.h>

namespace qv::protocol {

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

void SideThread::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_all();
}

void SideThread::wait() noexcept {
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
  lock.unlock();
  job();
  lock.lock();
  busy_ = false;
  wake_.notify_all();
}

}  // namespace qv::protocol
