#pragma once
// Work run on a strand of another executor (a socket's, the worker pool's) while its caller
// waits for it.

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "qv/esecuzione/ritorni_attesi.hpp"

namespace qv::esecuzione {

// What work ended with; work with no result holds std::monostate.
template <class T>
using Tenuto = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

namespace detail {

// The caller's cancellation on its way to the work. Only the work's strand touches it; the
// caller's slot and the work both hold it, so a cancellation that lands late still finds it, and
// finds the work ended.
struct Inoltro {
  boost::asio::cancellation_signal segnale;
  bool finita = false;
};

// Runs the work and leaves its result where the caller will read it, once the work's end has
// reached the caller's executor.
template <class T>
[[nodiscard]] boost::asio::awaitable<void> conserva(boost::asio::awaitable<T> lavoro,
                                                    std::shared_ptr<std::optional<Tenuto<T>>> dove) {
  if constexpr (std::is_void_v<T>) {
    co_await std::move(lavoro);
    dove->emplace();
  } else {
    dove->emplace(co_await std::move(lavoro));
  }
}

// What the work's side keeps of the caller until the caller has its result. Members go in reverse:
// the caller's executor and handler before the prenotazione that lets the caller's context go.
template <class Executor, class Gestore>
struct Ritorno {
  RitorniAttesi::Prenotazione prenotazione;
  Executor executor;
  Gestore gestore;
};

// Another context's threads will let go of the caller's executor after handing the result back,
// possibly after the caller has gone on: its context must wait for that. On one context the
// handing back is just another handler of it.
template <class Executor, class Strand>
RitorniAttesi::Prenotazione prenota_se_altrove(const Executor& del_chiamante, const Strand& strand) {
  namespace asio = boost::asio;
  boost::asio::execution_context& chiamante = asio::query(del_chiamante, asio::execution::context);
  boost::asio::execution_context& lavoro = asio::query(strand, asio::execution::context);
  if (&chiamante == &lavoro) return {};
  return asio::use_service<RitorniAttesi>(chiamante).prenota();
}

}  // namespace detail

// Runs the work on the strand and resumes the caller on its own executor with the work's result;
// what the work throws is thrown here. A cancellation of the caller reaches the work on the
// strand, and is dropped once the work has ended. A bare co_spawn onto another executor posts
// the cancellation with a pointer into the caller's slot, which the caller has freed when the
// work ended first.
template <class T, class Executor>
[[nodiscard]] boost::asio::awaitable<T> run_on(boost::asio::strand<Executor> strand, boost::asio::awaitable<T> lavoro) {
  namespace asio = boost::asio;
  auto avvia = [strand](auto gestore, asio::awaitable<void> da_fare) {
    auto inoltro = std::make_shared<detail::Inoltro>();
    auto slot = asio::get_associated_cancellation_slot(gestore);
    if (slot.is_connected()) {
      slot.assign([inoltro, strand](asio::cancellation_type tipo) {
        asio::dispatch(strand, [inoltro, tipo] {
          if (!inoltro->finita) inoltro->segnale.emit(tipo);
        });
      });
    }
    auto executor = asio::prefer(asio::get_associated_executor(gestore, strand), asio::execution::outstanding_work.tracked);
    auto prenotazione = detail::prenota_se_altrove(executor, strand);
    using R = detail::Ritorno<decltype(executor), decltype(gestore)>;
    // Without an executor of its own the completion runs on the strand, beside the signal.
    asio::co_spawn(strand, std::move(da_fare),
                   asio::bind_cancellation_slot(
                       inoltro->segnale.slot(),
                       [inoltro, r = R{std::move(prenotazione), std::move(executor), std::move(gestore)}](
                           std::exception_ptr errore) mutable {
                         inoltro->finita = true;
                         asio::dispatch(r.executor,
                                        [gestore = std::move(r.gestore), errore]() mutable { std::move(gestore)(errore); });
                       }));
  };
  auto esito = std::make_shared<std::optional<Tenuto<T>>>();
  co_await asio::async_initiate<const asio::use_awaitable_t<>, void(std::exception_ptr)>(
      std::move(avvia), asio::use_awaitable, detail::conserva(std::move(lavoro), esito));
  if constexpr (std::is_void_v<T>) {
    co_return;
  } else {
    co_return std::move(**esito);
  }
}

// A strand on the threads beneath the caller's executor rather than inside the caller's strand:
// what runs on it goes on while the caller's strand is busy with other work.
inline boost::asio::strand<boost::asio::any_io_executor> strand_beside(const boost::asio::any_io_executor& executor) {
  namespace asio = boost::asio;
  if (const auto* s = executor.target<asio::strand<asio::any_io_executor>>()) {
    return asio::make_strand(s->get_inner_executor());
  }
  if (const auto* s = executor.target<asio::strand<asio::io_context::executor_type>>()) {
    return asio::make_strand(asio::any_io_executor(s->get_inner_executor()));
  }
  return asio::make_strand(executor);
}

}  // namespace qv::esecuzione
