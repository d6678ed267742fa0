/*
 * A lock for coroutines that queues its waiters instead of blocking a thread. acquire either takes
 * the free lock or leaves a wake-up in waiters_, and the Presa it returns gives the lock back when
 * destroyed. The mutex guards only the flag and the queue, never a coroutine's work.
 */
#include "qv/client/gruppi/blocco_delle_operazioni.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

// g++ 12 takes the awaitable frame's own sized operator delete for a mismatch in these coroutines.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace qv::client::gruppi {

BloccoDelleOperazioni::Presa::~Presa() {
  if (lock_) lock_->release();
}

bool BloccoDelleOperazioni::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

boost::asio::awaitable<BloccoDelleOperazioni::Presa> BloccoDelleOperazioni::acquire() {
  co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void()>(
      [this](auto handler) {
        auto wake = [h = std::move(handler)]() mutable {
          // Posted to the waiter's own executor, so its coroutine does not resume inside the
          // release that woke it.
          auto executor = boost::asio::get_associated_executor(h);
          boost::asio::post(executor, std::move(h));
        };
        std::unique_lock lock(mutex_);
        if (!held_) {
          held_ = true;
          lock.unlock();
          wake();
          return;
        }
        waiters_.emplace_back(std::move(wake));
      },
      boost::asio::use_awaitable);
  co_return Presa(*this);
}

void BloccoDelleOperazioni::release() {
  std::move_only_function<void()> next;
  {
    std::lock_guard lock(mutex_);
    if (waiters_.empty()) {
      held_ = false;
      return;
    }
    // The lock passes to the next waiter without ever being free.
    next = std::move(waiters_.front());
    waiters_.pop_front();
  }
  // Called with the mutex already let go. If B and C wait, B is woken here, held_ stays true and C
  // is now first.
  next();
}

}  // namespace qv::client::gruppi
