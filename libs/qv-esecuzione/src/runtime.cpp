#include "qv/esecuzione/runtime.hpp"

#include <pthread.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/system/system_error.hpp>
#include <fmt/format.h>

#include "qv/esecuzione/registro.hpp"
#include "qv/esecuzione/ritorni_attesi.hpp"

namespace qv::esecuzione {

namespace asio = boost::asio;

namespace {

std::vector<std::thread> avvia(asio::io_context& ctx, const std::string& nome, std::size_t quanti) {
  std::vector<std::thread> out;
  for (std::size_t i = 0; i < quanti; ++i) {
    out.emplace_back([&ctx, nome = fmt::format("{}-{}", nome, i)] {
      // The kernel keeps at most 15 characters of a thread's name.
      pthread_setname_np(pthread_self(), nome.substr(0, 15).c_str());
      ctx.run();
    });
  }
  return out;
}

void ferma(asio::io_context& ctx, std::vector<std::thread>& thread) {
  ctx.stop();
  for (auto& t : thread) {
    if (t.joinable()) t.join();
  }
}

}  // namespace

struct SegnaleDiAnnullamento {
  std::mutex mutex;
  asio::cancellation_signal segnale;
  asio::any_io_executor executor;
};

void TaskHandle::cancel() const {
  if (!segnale_) return;
  // The signal is emitted on the task's own executor, never beside it.
  asio::dispatch(segnale_->executor, [s = segnale_] {
    std::lock_guard lock(s->mutex);
    s->segnale.emit(asio::cancellation_type::terminal);
  });
}

TaskHandle spawn_task(const asio::any_io_executor& executor, asio::awaitable<void> task) {
  auto segnale = std::make_shared<SegnaleDiAnnullamento>();
  // The runtime runs on several threads: on a strand of its own, the branches of one task (a
  // time limit's race, a parallel group) never run beside each other, while tasks still do.
  segnale->executor = asio::make_strand(executor);
  asio::co_spawn(segnale->executor, std::move(task),
                 asio::bind_cancellation_slot(segnale->segnale.slot(), [segnale](std::exception_ptr e) {
                   if (!e) return;
                   try {
                     std::rethrow_exception(e);
                   } catch (const boost::system::system_error& ex) {
                     // A cancelled task ends this way; that is no failure.
                     if (ex.code() != asio::error::operation_aborted)
                       registra({Livello::Errore, "esecuzione", "un compito e finito con un errore", {{"errore", ex.what()}}});
                   } catch (const std::exception& ex) {
                     registra({Livello::Errore, "esecuzione", "un compito e finito con un errore", {{"errore", ex.what()}}});
                   } catch (...) {
                     registra({Livello::Errore, "esecuzione", "un compito e finito con un errore", {}});
                   }
                 }));
  return TaskHandle(std::move(segnale));
}

Runtime::Runtime(std::string nome, std::size_t quanti, std::shared_ptr<Orologio> orologio)
    : orologio_(std::move(orologio)),
      lavoro_(std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(ctx_.get_executor())) {
  thread_ = avvia(ctx_, nome, quanti);
}

Runtime::~Runtime() {
  stop();
  // A pool's thread may still hold this context's executor for a result it handed back.
  asio::use_service<RitorniAttesi>(ctx_).attendi_nessuno();
}

void Runtime::stop() {
  lavoro_.reset();
  ferma(ctx_, thread_);
}

boost::asio::any_io_executor Runtime::executor() { return ctx_.get_executor(); }

void detail::block_on_void(const asio::any_io_executor& executor, asio::awaitable<void> lavoro) {
  asio::co_spawn(asio::make_strand(executor), std::move(lavoro), asio::use_future).get();
}

std::unique_ptr<Runtime> client_runtime(std::shared_ptr<Orologio> orologio) {
  return std::make_unique<Runtime>("morvane-esec", 2, std::move(orologio));
}

WorkerPool::WorkerPool(std::string nome, std::size_t quanti)
    : lavoro_(std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(ctx_.get_executor())) {
  thread_ = avvia(ctx_, nome, quanti);
}

WorkerPool::~WorkerPool() {
  lavoro_.reset();
  ferma(ctx_, thread_);
}

}  // namespace qv::esecuzione
