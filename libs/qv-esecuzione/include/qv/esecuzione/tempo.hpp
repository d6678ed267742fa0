#pragma once
// Pauses, time-bounded waits and periodic ticks, all on an injected clock, and the two ways of
// running two pieces of work at once that they rest on.

#include <exception>
#include <expected>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "qv/esecuzione/altrove.hpp"
#include "qv/esecuzione/notifica.hpp"
#include "qv/esecuzione/orologio.hpp"
#include "qv/esecuzione/segno_del_compito.hpp"

namespace qv::esecuzione {

// The limit or the deadline passed before the awaited work finished.
struct TimedOut {
  bool operator==(const TimedOut&) const = default;
};

// An instant that never comes waits until it is cancelled.
[[nodiscard]] boost::asio::awaitable<void> attendi_fino(Orologio& orologio, std::optional<Istante> quando);

// The deadline is read when the pause starts; one that overflows the clock never comes.
[[nodiscard]] boost::asio::awaitable<void> sleep_for(Orologio& orologio, Durata durata);

namespace detail {

// Spawned work has a result even when it fails, so the work's own result type need not have a
// default value.
template <class T>
[[nodiscard]] boost::asio::awaitable<std::optional<Tenuto<T>>> held(boost::asio::awaitable<T> lavoro) {
  if constexpr (std::is_void_v<T>) {
    co_await std::move(lavoro);
    co_return std::optional<std::monostate>(std::in_place);
  } else {
    co_return std::optional<T>(co_await std::move(lavoro));
  }
}

// Begins only once whoever started it has gone on: a start dispatched onto an idle strand runs
// on the starting thread, up to the work's first wait.
template <class T>
[[nodiscard]] boost::asio::awaitable<T> posted(boost::asio::awaitable<T> lavoro) {
  co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
  co_return co_await std::move(lavoro);
}

}  // namespace detail

// Runs both sides at once. Whichever ends first, well or in failure, cancels the other, whose
// guards run before this returns; what the first threw is thrown here. The first side starts
// first, so a first side already done when the second ends counts as first.
template <class A, class B>
[[nodiscard]] boost::asio::awaitable<std::variant<Tenuto<A>, Tenuto<B>>> first_to_end(boost::asio::awaitable<A> a,
                                                                                     boost::asio::awaitable<B> b) {
  namespace asio = boost::asio;
  using Esito = std::variant<Tenuto<A>, Tenuto<B>>;
  auto ex = co_await asio::this_coro::executor;
  auto [ordine, fallito_a, esito_a, fallito_b, esito_b] =
      co_await asio::experimental::make_parallel_group(asio::co_spawn(ex, detail::held(std::move(a)), asio::deferred),
                                                       asio::co_spawn(ex, detail::held(std::move(b)), asio::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::deferred);
  if (ordine[0] == 0) {
    if (fallito_a) std::rethrow_exception(fallito_a);
    co_return Esito(std::in_place_index<0>, std::move(*esito_a));
  }
  if (fallito_b) std::rethrow_exception(fallito_b);
  co_return Esito(std::in_place_index<1>, std::move(*esito_b));
}

namespace detail {

template <bool kFirstPosted, class A, class B>
[[nodiscard]] boost::asio::awaitable<std::pair<Tenuto<A>, Tenuto<B>>> both_sides(boost::asio::awaitable<A> a,
                                                                                boost::asio::awaitable<B> b) {
  namespace asio = boost::asio;
  auto ex = co_await asio::this_coro::executor;
  auto accanto = strand_beside(ex);
  const RamoDelCompito ramo(accanto, ex);
  auto primo = [&] {
    if constexpr (kFirstPosted) {
      return held(run_on(accanto, posted(std::move(a))));
    } else {
      return held(run_on(accanto, std::move(a)));
    }
  }();
  auto secondo = held(std::move(b));
  auto [ordine, fallito_a, esito_a, fallito_b, esito_b] =
      co_await asio::experimental::make_parallel_group(asio::co_spawn(ex, std::move(primo), asio::deferred),
                                                       asio::co_spawn(ex, std::move(secondo), asio::deferred))
          .async_wait(asio::experimental::wait_for_all(), asio::deferred);
  (void)ordine;
  if (fallito_a) std::rethrow_exception(fallito_a);
  if (fallito_b) std::rethrow_exception(fallito_b);
  co_return std::pair<Tenuto<A>, Tenuto<B>>(std::move(*esito_a), std::move(*esito_b));
}

}  // namespace detail

// Runs both sides at once and goes on when both have ended: a request's round trip and work
// that does not wait on it, side by side. The first side runs on a strand of its own, started
// from the thread's queue, so that it and the second side's work run on two threads at once.
// What a side threw is thrown here once both have ended, the first side's before the second's.
template <class A, class B>
[[nodiscard]] boost::asio::awaitable<std::pair<Tenuto<A>, Tenuto<B>>> both(boost::asio::awaitable<A> a,
                                                                          boost::asio::awaitable<B> b) {
  return detail::both_sides<true>(std::move(a), std::move(b));
}

// As `both`, but the first side starts on this thread and runs up to its first wait before the
// second side begins: the request it sends leaves at once, not after another thread's wake, and
// what follows its answer runs on its own strand beside the second side's work.
template <class A, class B>
[[nodiscard]] boost::asio::awaitable<std::pair<Tenuto<A>, Tenuto<B>>> both_sending_first(boost::asio::awaitable<A> a,
                                                                                        boost::asio::awaitable<B> b) {
  return detail::both_sides<false>(std::move(a), std::move(b));
}

namespace detail {

template <class T>
[[nodiscard]] boost::asio::awaitable<std::expected<T, TimedOut>> entro(Orologio& orologio,
                                                                       std::optional<Istante> scadenza,
                                                                       boost::asio::awaitable<T> lavoro) {
  // A work that fails ends the wait for the deadline, and a deadline that fails stops the work;
  // work already done when the deadline comes counts as done.
  auto esito = co_await first_to_end(std::move(lavoro), attendi_fino(orologio, scadenza));
  if (esito.index() == 1) co_return std::unexpected(TimedOut{});
  if constexpr (std::is_void_v<T>) {
    co_return std::expected<void, TimedOut>{};
  } else {
    co_return std::move(std::get<0>(esito));
  }
}

}  // namespace detail

// Runs the work under a deadline of now plus the duration; on expiry the work is cancelled.
template <class T>
[[nodiscard]] boost::asio::awaitable<std::expected<T, TimedOut>> with_time_limit(Orologio& orologio, Durata durata,
                                                                                 boost::asio::awaitable<T> lavoro) {
  return detail::entro(orologio, scadenza_tra(orologio, durata), std::move(lavoro));
}

// Waits for the notification until the deadline. On expiry the notification stays usable, and
// a signal given after this wait gave up is seen by the next one.
[[nodiscard]] boost::asio::awaitable<std::expected<void, TimedOut>> with_deadline(Orologio& orologio, Istante scadenza,
                                                                                  Notifica& notifica);

// A periodic timer: the first tick is due at once, each next one a period later. A ticker
// that fell behind ticks once and then keeps the period from then on, without a burst.
class Ticker {
 public:
  Ticker(Orologio& orologio, Durata periodo, Istante primo) : orologio_(&orologio), periodo_(periodo), prossimo_(primo) {}
  Istante prossimo() const { return prossimo_; }

 private:
  Orologio* orologio_;
  Durata periodo_;
  Istante prossimo_;

  friend boost::asio::awaitable<void> next_tick(Ticker& ticker);
};

// A zero period is a programming error and aborts.
Ticker interval(Orologio& orologio, Durata periodo);
[[nodiscard]] boost::asio::awaitable<void> next_tick(Ticker& ticker);

}  // namespace qv::esecuzione
