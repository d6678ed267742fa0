#include "lib/orologio_spostabile.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace qv::desktop {

namespace asio = boost::asio;

OrologioSpostabile::OrologioSpostabile(std::shared_ptr<esecuzione::Orologio> base) : base_(std::move(base)) {}

esecuzione::Istante OrologioSpostabile::adesso() const {
  return base_->adesso() + esecuzione::Durata(avanti_ns_.load());
}

std::uint64_t OrologioSpostabile::unix_ms() const {
  return base_->unix_ms() + static_cast<std::uint64_t>(avanti_ns_.load() / 1'000'000);
}

asio::awaitable<void> OrologioSpostabile::fino_a(esecuzione::Istante quando) {
  const auto executor = co_await asio::this_coro::executor;
  for (;;) {
    // Registered before the rest is measured: a move after the measure always wakes this wait.
    auto timer = std::make_shared<asio::steady_timer>(executor);
    const auto chiave = register_wake([executor, timer] { asio::post(executor, [timer] { timer->cancel(); }); });
    const auto resto = quando - adesso();
    if (resto <= esecuzione::Durata::zero()) {
      forget_wake(chiave);
      co_return;
    }
    // On the base clock's time: the wait ends when the rest has passed, or sooner when a move
    // wakes it to look again.
    timer->expires_after(resto);
    boost::system::error_code ec;
    co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
    forget_wake(chiave);
    // A cancellation of the awaiting operation ends the wait as the system clock's does.
    if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) {
      throw boost::system::system_error(asio::error::operation_aborted);
    }
  }
}

void OrologioSpostabile::sposta(esecuzione::Durata avanti) {
  if (avanti <= esecuzione::Durata::zero()) return;
  avanti_ns_ += avanti.count();
  std::lock_guard l(mutex_);
  for (auto& [chiave, sveglia] : sveglie_) sveglia();
}

std::uint64_t OrologioSpostabile::register_wake(std::function<void()> sveglia) {
  std::lock_guard l(mutex_);
  const auto chiave = prossima_chiave_++;
  sveglie_.emplace(chiave, std::move(sveglia));
  return chiave;
}

void OrologioSpostabile::forget_wake(std::uint64_t chiave) {
  std::lock_guard l(mutex_);
  sveglie_.erase(chiave);
}

}  // namespace qv::desktop
