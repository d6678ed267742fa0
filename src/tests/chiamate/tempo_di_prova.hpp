#pragma once
// A virtual clock for the threads that wait out a delay: each sleep ends once the test has moved
// the time to its end, or once the test is over. Held by the sleeping threads, which may outlive
// the test's own objects.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "qv/esecuzione/orologio.hpp"

namespace qv::desktop::test {

class TempoDiProva : public std::enable_shared_from_this<TempoDiProva> {
 public:
  std::function<void(esecuzione::Durata)> dormi() {
    return [me = shared_from_this()](esecuzione::Durata d) { me->sleep(d); };
  }

  // How many sleeps begun now and lasting `durata` wait. The sleepers may first need the test's
  // own thread, so the test asks again as its loop turns.
  std::size_t dormono(esecuzione::Durata durata) {
    std::lock_guard l(m_);
    return static_cast<std::size_t>(std::ranges::count(fini_, adesso_ + durata));
  }
  // How many sleeps have not ended.
  std::size_t dormienti() {
    std::lock_guard l(m_);
    return fini_.size();
  }
  void avanza(esecuzione::Durata durata) {
    std::lock_guard l(m_);
    adesso_ += durata;
    cv_.notify_all();
  }
  void lascia() {
    std::lock_guard l(m_);
    finito_ = true;
    cv_.notify_all();
  }

 private:
  void sleep(esecuzione::Durata d) {
    std::unique_lock l(m_);
    const auto fine = adesso_ + d;
    fini_.push_back(fine);
    cv_.notify_all();
    cv_.wait(l, [&] { return finito_ || adesso_ >= fine; });
    fini_.erase(std::ranges::find(fini_, fine));
    cv_.notify_all();
  }

  std::mutex m_;
  std::condition_variable cv_;
  esecuzione::Durata adesso_{};              // under m_
  std::vector<esecuzione::Durata> fini_;    // under m_: the end of each sleep not yet ended
  bool finito_ = false;                      // under m_
};

}  // namespace qv::desktop::test
