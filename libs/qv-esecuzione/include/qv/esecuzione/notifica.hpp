#pragma once
// A wake-up signal that one task gives another. A signal given while nobody waits is kept
// for the next wait, so that a loop waiting in rounds misses none between two rounds.

#include <memory>

#include <boost/asio/awaitable.hpp>

namespace qv::esecuzione {

namespace detail {
class Attese;
}

class Notifica {
 public:
  Notifica();
  ~Notifica();
  Notifica(const Notifica&) = delete;
  Notifica& operator=(const Notifica&) = delete;

  // Wakes the oldest waiter, or keeps one signal for the next wait.
  void notifica();
  // Wakes every waiter there is now, or keeps one signal for the next wait: for a condition
  // that waiters on different things share, where the oldest may not be the one it concerns.
  void notifica_tutti();
  [[nodiscard]] boost::asio::awaitable<void> attendi();

 private:
  struct Stato;
  std::shared_ptr<Stato> stato_;
};

}  // namespace qv::esecuzione
