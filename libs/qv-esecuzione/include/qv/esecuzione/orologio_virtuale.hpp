#pragma once
// A clock whose time moves only when the test moves it, so that timing rules run without
// real waits.

#include <functional>
#include <future>
#include <mutex>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "qv/esecuzione/orologio.hpp"
#include "qv/esecuzione/runtime.hpp"

namespace qv::esecuzione {

namespace detail {
class Attese;
}

class OrologioVirtuale final : public Orologio {
 public:
  explicit OrologioVirtuale(std::uint64_t unix_ms_iniziale = 1'700'000'000'000);
  ~OrologioVirtuale() override;

  Istante adesso() const override;
  std::uint64_t unix_ms() const override;
  [[nodiscard]] boost::asio::awaitable<void> fino_a(Istante quando) override;

  // Moves the time forward, waking every wait that falls due on the way in order.
  void avanza(Durata durata);
  // Moves the time to the earliest pending wait and wakes it; false when nothing waits.
  bool avanza_alla_prossima();

 private:
  void vai_a(Istante quando);

  mutable std::mutex mutex_;
  Istante adesso_;
  std::uint64_t unix_ms_iniziale_;
  std::shared_ptr<detail::Attese> attese_;
};

// Runs the context until `finito` answers true. Whenever nothing else can run, the clock moves
// to the next pending wait; real I/O that has been silent for `quiete` counts as nothing to run.
void corri_finche(boost::asio::io_context& ctx, OrologioVirtuale& orologio, const std::function<bool()>& finito,
                  Durata quiete);

namespace detail {
// Compiled once, for work with no result (see `block_on_void`).
void corri_void(boost::asio::io_context& ctx, OrologioVirtuale& orologio, boost::asio::awaitable<void> lavoro,
                Durata quiete);
}  // namespace detail

// Runs the work to its end on a context that no other thread runs, and gives its result.
template <class T>
T corri(boost::asio::io_context& ctx, OrologioVirtuale& orologio, boost::asio::awaitable<T> lavoro,
        Durata quiete = Durata::zero()) {
  if constexpr (std::is_void_v<T>) {
    detail::corri_void(ctx, orologio, std::move(lavoro), quiete);
  } else {
    std::optional<T> esito;
    detail::corri_void(ctx, orologio, detail::keep_result(std::move(lavoro), esito), quiete);
    return std::move(*esito);
  }
}

}  // namespace qv::esecuzione
