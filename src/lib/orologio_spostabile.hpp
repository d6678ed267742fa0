#pragma once
// A clock whose time a test may move forward while the program runs, for what falls due only
// after hours or days: the system's clock plus an offset that only grows. A move wakes every wait
// whose instant it passes; the others go on waiting for the rest of their time.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "qv/esecuzione/orologio.hpp"

namespace qv::desktop {

class OrologioSpostabile final : public esecuzione::Orologio {
 public:
  explicit OrologioSpostabile(std::shared_ptr<esecuzione::Orologio> base);

  esecuzione::Istante adesso() const override;
  std::uint64_t unix_ms() const override;
  [[nodiscard]] boost::asio::awaitable<void> fino_a(esecuzione::Istante quando) override;

  // The time this much further on, monotonic and wall clock alike; never back.
  void sposta(esecuzione::Durata avanti);

 private:
  std::uint64_t register_wake(std::function<void()> sveglia);
  void forget_wake(std::uint64_t chiave);

  std::shared_ptr<esecuzione::Orologio> base_;
  std::atomic<std::int64_t> avanti_ns_{0};
  std::mutex mutex_;
  std::uint64_t prossima_chiave_ = 0;
  // Each pending wait's wake-up, which looks at the time again.
  std::map<std::uint64_t, std::function<void()>> sveglie_;
};

}  // namespace qv::desktop
