#pragma once
// The driver's clock: the system's, whose wall-clock time a test may move forward to reach what
// falls due only after days (a group's key renewal). Deadlines and pauses stay on the real
// monotonic time, so the session and its requests run as they always do.

#include <atomic>
#include <cstdint>
#include <memory>

#include "qv/esecuzione/orologio.hpp"

namespace qv::e2e {

class OrologioSpostabile final : public esecuzione::Orologio {
 public:
  esecuzione::Istante adesso() const override { return sistema_->adesso(); }
  std::uint64_t unix_ms() const override { return sistema_->unix_ms() + avanti_ms_.load(); }
  [[nodiscard]] boost::asio::awaitable<void> fino_a(esecuzione::Istante quando) override {
    return sistema_->fino_a(quando);
  }
  // The wall-clock time this much further on; never back.
  void sposta(std::uint64_t ms) { avanti_ms_ += ms; }

 private:
  std::shared_ptr<esecuzione::Orologio> sistema_ = esecuzione::orologio_di_sistema();
  std::atomic<std::uint64_t> avanti_ms_{0};
};

}  // namespace qv::e2e
