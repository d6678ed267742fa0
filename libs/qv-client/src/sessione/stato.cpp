/*
 * A closable first-in, first-out mailbox for the session. `metti` queues an entry and signals,
 * `prendi` takes the oldest or waits, and `chiudi` bars new entries and returns the frames still
 * queued, in their order.
 */
#include "qv/client/stato_della_sessione.hpp"

namespace qv::client {

bool CasellaDellaSessione::metti(VoceDellaPosta voce) {
  {
    std::lock_guard lock(mutex_);
    if (chiusa_) return false;
    voci_.push_back(std::move(voce));
  }
  // Signalled after the lock is released, so a woken reader does not run into it.
  segnale_.notifica();
  return true;
}

boost::asio::awaitable<VoceDellaPosta> CasellaDellaSessione::prendi() {
  while (true) {
    {
      std::lock_guard lock(mutex_);
      if (!voci_.empty()) {
        auto voce = std::move(voci_.front());
        voci_.pop_front();
        co_return voce;
      }
    }
    // Reached with the mutex free; after waking, the queue is checked again.
    co_await segnale_.attendi();
  }
}

std::deque<protocol::ClientFrame> CasellaDellaSessione::chiudi() {
  std::lock_guard lock(mutex_);
  // Set under the same lock that empties the queue, so nothing can slip in behind the drain.
  chiusa_ = true;
  std::deque<protocol::ClientFrame> out;
  for (auto& voce : voci_) {
    // Entries of other kinds carry no frame to hand back and are dropped.
    if (auto* frame = std::get_if<protocol::ClientFrame>(&voce)) out.push_back(std::move(*frame));
    if (auto* uscente = std::get_if<VoceInUscita>(&voce)) out.push_back(std::move(uscente->entry.frame));
  }
  voci_.clear();
  return out;
}

bool CasellaDellaSessione::chiusa() const {
  std::lock_guard lock(mutex_);
  return chiusa_;
}

bool CasellaDellaSessione::vuota() const {
  std::lock_guard lock(mutex_);
  return voci_.empty();
}

}  // namespace qv::client
