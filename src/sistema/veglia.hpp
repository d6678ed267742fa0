#pragma once
// Keeping the computer awake during calls: the requests go, in the order they were made, to
// one thread, "morvane-energia", which alone holds the system's keep-awake state.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace qv::desktop {

// The system's switch, called on the keep-awake thread: true keeps the system from sleeping,
// false lets it sleep again.
using InterruttoreVeglia = std::function<void(bool)>;

class Veglia {
 public:
  explicit Veglia(InterruttoreVeglia interruttore);
  ~Veglia();
  Veglia(const Veglia&) = delete;
  Veglia& operator=(const Veglia&) = delete;

  // Never blocks; without its thread the request is dropped.
  void chiedi(bool sveglio);

 private:
  void gira();

  InterruttoreVeglia interruttore_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<bool> richieste_;  // under mutex_
  bool fine_ = false;           // under mutex_
  std::thread filo_;
};

// The process's one keep-awake thread, started at the first request.
void keep_system_awake(bool sveglio);

// Through the login manager's sleep inhibitor on the system bus: held while awake is asked,
// released otherwise. Without a login manager nothing happens.
InterruttoreVeglia logind_sleep_inhibitor();

}  // namespace qv::desktop
