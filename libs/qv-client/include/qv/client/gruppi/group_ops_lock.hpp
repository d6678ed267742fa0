#pragma once
// The engine's group operations lock: one group change or incoming group envelope at a time in
// this process, held across the service requests of that work. Waiters take it in the order
// they came, each resumed on its own executor. It comes after the clients lock file and before
// the store mutex in the group work's lock order (stato_mls.hpp).

#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/system/error_code.hpp>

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

  GroupOpsLock();
  GroupOpsLock(const GroupOpsLock&) = delete;
  GroupOpsLock& operator=(const GroupOpsLock&) = delete;

  boost::asio::awaitable<Guard> lock();

 private:
  void release();

  // Holds the one token while nobody holds the lock. Bound to no runtime, so that it may
  // outlive the client's; each waiter is resumed on its own executor.
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> token_;
};

}  // namespace qv::client::gruppi
