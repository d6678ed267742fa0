/*
 * Counts the reservations open on an execution context, so that its owner can block until none is
 * left. prenota adds one, and the Prenotazione that holds it takes it off when destroyed or
 * assigned over. Runtime's destructor waits here after joining its own threads.
 */
#include "qv/esecuzione/ritorni_attesi.hpp"

namespace qv::esecuzione {

// Shared, so that a prenotazione outliving a context that nobody waited for touches no freed memory.
struct RitorniAttesi::Prenotazione::Stato {
  std::mutex mutex;
  std::condition_variable finiti;
  std::size_t quanti = 0;
};

boost::asio::execution_context::id RitorniAttesi::id;

RitorniAttesi::RitorniAttesi(boost::asio::execution_context& ctx)
    : boost::asio::execution_context::service(ctx), stato_(std::make_shared<Prenotazione::Stato>()) {}

RitorniAttesi::Prenotazione RitorniAttesi::prenota() {
  std::lock_guard lock(stato_->mutex);
  ++stato_->quanti;
  return Prenotazione(stato_);
}

void RitorniAttesi::attendi_nessuno() {
  std::unique_lock lock(stato_->mutex);
  stato_->finiti.wait(lock, [this] { return stato_->quanti == 0; });
}

RitorniAttesi::Prenotazione& RitorniAttesi::Prenotazione::operator=(Prenotazione&& altra) noexcept {
  if (this != &altra) {
    lascia();
    stato_ = std::move(altra.stato_);
  }
  return *this;
}

RitorniAttesi::Prenotazione::~Prenotazione() { lascia(); }

void RitorniAttesi::Prenotazione::lascia() noexcept {
  if (!stato_) return;
  // Emptying stato_ makes a second lascia do nothing, so each reservation is taken off once. The
  // local pointer also keeps the mutex alive until the lock is released.
  auto stato = std::move(stato_);
  std::lock_guard lock(stato->mutex);
  if (--stato->quanti == 0) stato->finiti.notify_all();
}

}  // namespace qv::esecuzione
