#pragma once
// The engine's group operations lock: one group change or incoming group envelope at a time in
// this process, held across the service requests of that work. Waiters are resumed in the
// order they came, each on its own executor.

#include <deque>
#include <mutex>
#include <utility>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace qv::client::gruppi {

class GroupOpsLock {
 public:
  class [[nodiscard]] Guard {
   public:
    explicit Guard(GroupOpsLock& lock) : lock_(&lock) {}
    Guard(Guard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (lock_) lock_->release();
    }

   private:
    GroupOpsLock* lock_;
  };

  GroupOpsLock() = default;
  GroupOpsLock(const GroupOpsLock&) = delete;
  GroupOpsLock& operator=(const GroupOpsLock&) = delete;

  boost::asio::awaitable<Guard> lock();
  bool held() const;

 private:
  void release();

  mutable std::mutex mutex_;
  bool held_ = false;
  struct Waiting {
    boost::asio::any_io_executor executor;
    boost::asio::any_completion_handler<void()> resume;
  };
  std::deque<Waiting> waiting_;
};

}  // namespace qv::client::gruppi
