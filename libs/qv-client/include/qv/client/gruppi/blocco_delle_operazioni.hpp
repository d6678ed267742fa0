#pragma once
// The group operations lock: one engine's group operations run one at a time, each holding it
// from its first step to its result, across every request it awaits. It comes after the clients
// lock file and before the store mutex in the group work's lock order (stato_mls.hpp).

#include <deque>
#include <functional>
#include <mutex>

#include <boost/asio/awaitable.hpp>

namespace qv::client::gruppi {

class BloccoDelleOperazioni {
 public:
  class Presa {
   public:
    explicit Presa(BloccoDelleOperazioni& lock) : lock_(&lock) {}
    ~Presa();
    Presa(Presa&& o) noexcept : lock_(o.lock_) { o.lock_ = nullptr; }
    Presa& operator=(Presa&&) = delete;

   private:
    BloccoDelleOperazioni* lock_;
  };

  BloccoDelleOperazioni() = default;
  BloccoDelleOperazioni(const BloccoDelleOperazioni&) = delete;
  BloccoDelleOperazioni& operator=(const BloccoDelleOperazioni&) = delete;

  // Waiters are served in the order they came; none is woken on the releasing thread.
  [[nodiscard]] boost::asio::awaitable<Presa> acquire();
  bool held() const;

 private:
  void release();

  mutable std::mutex mutex_;
  bool held_ = false;
  std::deque<std::move_only_function<void()>> waiters_;
};

}  // namespace qv::client::gruppi
