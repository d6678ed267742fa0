#include "attese.hpp"

#include <boost/asio/error.hpp>

namespace qv::esecuzione::detail {

namespace asio = boost::asio;

// The cancellation handler stays in the slot: it only looks the wait up by its key, so a late
// signal finds nothing, and clearing a slot while it may be emitting is not safe.
void Attese::aggiungi(Istante quando, Completamento completa, asio::cancellation_slot slot) {
  Chiave chiave;
  {
    std::lock_guard lock(mutex_);
    chiave = {quando, prossimo_id_++};
    attese_.emplace(chiave, std::move(completa));
  }
  if (slot.is_connected()) {
    slot.assign([weak = weak_from_this(), chiave](asio::cancellation_type) {
      if (auto self = weak.lock()) self->annulla(chiave);
    });
  }
}

void Attese::annulla(Chiave chiave) {
  Completamento completa;
  {
    std::lock_guard lock(mutex_);
    auto it = attese_.find(chiave);
    if (it == attese_.end()) return;
    completa = std::move(it->second);
    attese_.erase(it);
  }
  completa(asio::error::operation_aborted);
}

bool Attese::sveglia_una(Istante limite) {
  Completamento completa;
  {
    std::lock_guard lock(mutex_);
    if (attese_.empty() || attese_.begin()->first.first > limite) return false;
    completa = std::move(attese_.begin()->second);
    attese_.erase(attese_.begin());
  }
  completa({});
  return true;
}

std::optional<Istante> Attese::prossima() const {
  std::lock_guard lock(mutex_);
  if (attese_.empty()) return std::nullopt;
  return attese_.begin()->first.first;
}

}  // namespace qv::esecuzione::detail
