#pragma once
// The client's runtime (an io_context on named worker threads), the pool for blocking work,
// and the start of detached tasks.

#include <cstddef>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include "qv/esecuzione/altrove.hpp"
#include "qv/esecuzione/orologio.hpp"

namespace qv::esecuzione {

// An io_context run by its own threads, named `<nome>-<n>`, until it is destroyed.
class Runtime {
 public:
  Runtime(std::string nome, std::size_t thread, std::shared_ptr<Orologio> orologio);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Out of line: the conversion instantiates the whole polymorphic executor.
  boost::asio::any_io_executor executor();
  // Stops the threads; the context, and the objects bound to it, stay until destruction.
  void stop();
  Orologio& orologio() const { return *orologio_; }
  const std::shared_ptr<Orologio>& orologio_condiviso() const { return orologio_; }

 private:
  boost::asio::io_context ctx_;
  std::shared_ptr<Orologio> orologio_;
  std::unique_ptr<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> lavoro_;
  std::vector<std::thread> thread_;
};

// The client's runtime: two worker threads.
std::unique_ptr<Runtime> client_runtime(std::shared_ptr<Orologio> orologio);

// Refers to a started task. Dropping it leaves the task running; `cancel` asks the task to end
// at its next wait.
class TaskHandle {
 public:
  TaskHandle() = default;
  explicit TaskHandle(std::shared_ptr<struct SegnaleDiAnnullamento> segnale) : segnale_(std::move(segnale)) {}
  void cancel() const;

 private:
  std::shared_ptr<struct SegnaleDiAnnullamento> segnale_;
};

// Starts the task on the executor and returns at once. A task that fails reports through its
// own means: what escapes it is logged, never rethrown.
TaskHandle spawn_task(const boost::asio::any_io_executor& executor, boost::asio::awaitable<void> task);

namespace detail {

// Spawning and waiting compile once, here for work with no result: a spawn for each result type
// costs every unit that waits on one a strand, a future and the spawn's own coroutine.
void block_on_void(const boost::asio::any_io_executor& executor, boost::asio::awaitable<void> lavoro);

template <class T>
boost::asio::awaitable<void> keep_result(boost::asio::awaitable<T> lavoro, std::optional<T>& esito) {
  T valore = co_await std::move(lavoro);
  esito.emplace(std::move(valore));
}

}  // namespace detail

// Runs the work on the executor and waits for its result: the facade's blocking calls. Like
// every task, the work runs on a strand of its own (see `spawn_task`); what it throws is thrown
// here.
template <class T>
T block_on(const boost::asio::any_io_executor& executor, boost::asio::awaitable<T> lavoro) {
  if constexpr (std::is_void_v<T>) {
    detail::block_on_void(executor, std::move(lavoro));
  } else {
    std::optional<T> esito;
    detail::block_on_void(executor, detail::keep_result(std::move(lavoro), esito));
    return std::move(*esito);
  }
}

template <class T>
T block_on(Runtime& runtime, boost::asio::awaitable<T> lavoro) {
  return block_on(runtime.executor(), std::move(lavoro));
}

// Threads for long blocking work, named `<nome>-<n>`, so that it never holds up the runtime.
class WorkerPool {
 public:
  WorkerPool(std::string nome, std::size_t thread);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  boost::asio::io_context::executor_type executor() { return ctx_.get_executor(); }

 private:
  boost::asio::io_context ctx_;
  std::unique_ptr<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> lavoro_;
  std::vector<std::thread> thread_;
};

namespace detail {

template <class F>
boost::asio::awaitable<decltype(std::declval<F&>()())> chiama(F fn) {
  co_return fn();
}

}  // namespace detail

// Runs `fn` on the pool and resumes the caller on its own executor with the result; an
// exception from `fn` reaches the caller.
template <class F>
auto run_blocking(WorkerPool& pool, F fn) -> boost::asio::awaitable<decltype(fn())> {
  co_return co_await run_on(boost::asio::make_strand(pool.executor()), detail::chiama(std::move(fn)));
}

}  // namespace qv::esecuzione
