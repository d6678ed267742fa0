#include "qv/client/gruppi/group_ops_lock.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace qv::client::gruppi {

namespace {

void resume(const boost::asio::any_io_executor& executor, boost::asio::any_completion_handler<void()> handler) {
  boost::asio::post(executor, [h = std::move(handler)]() mutable { std::move(h)(); });
}

}  // namespace

boost::asio::awaitable<GroupOpsLock::Guard> GroupOpsLock::lock() {
  const auto executor = co_await boost::asio::this_coro::executor;
  co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void()>(
      [this, executor](boost::asio::any_completion_handler<void()> handler) {
        std::unique_lock guard(mutex_);
        if (held_) {
          waiting_.push_back({executor, std::move(handler)});
          return;
        }
        held_ = true;
        guard.unlock();
        resume(executor, std::move(handler));
      },
      boost::asio::use_awaitable);
  co_return Guard(*this);
}

bool GroupOpsLock::held() const {
  std::lock_guard guard(mutex_);
  return held_;
}

void GroupOpsLock::release() {
  std::unique_lock guard(mutex_);
  if (waiting_.empty()) {
    held_ = false;
    return;
  }
  // Handed on still held, so nobody can slip in between.
  auto next = std::move(waiting_.front());
  waiting_.pop_front();
  guard.unlock();
  resume(next.executor, std::move(next.resume));
}

}  // namespace qv::client::gruppi
