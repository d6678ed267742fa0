#include "attese.hpp"

#include <boost/asio/error.hpp>

namespace qv::esecuzione::detail {

namespace asio = boost::asio;

// The cancellation handler stays in the slot: it only looks the wait up by its key, so a late
// signal finds nothing, and clearing a slot while it may be emitting is not safe.
void Attese::aggiungi(Istante quando, Completamento completa, asio::cancellation_slot slot,
                      asio::execution_context& contesto) {
  asio::use_service<AtteseDelContesto>(contesto).segui(shared_from_this());
  Chiave chiave;
  {
    std::lock_guard lock(mutex_);
    chiave = {quando, prossimo_id_++};
    attese_.emplace(chiave, Attesa{std::move(completa), &contesto});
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
    completa = std::move(it->second.completa);
    attese_.erase(it);
  }
  completa(asio::error::operation_aborted);
}

bool Attese::sveglia_una(Istante limite) {
  Completamento completa;
  {
    std::lock_guard lock(mutex_);
    if (attese_.empty() || attese_.begin()->first.first > limite) return false;
    completa = std::move(attese_.begin()->second.completa);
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

void Attese::abbandona(const asio::execution_context& contesto) {
  // Destroyed after the lock: a coroutine that goes with its wait may touch this list.
  std::vector<Completamento> lasciate;
  std::lock_guard lock(mutex_);
  for (auto it = attese_.begin(); it != attese_.end();) {
    if (it->second.contesto != &contesto) {
      ++it;
      continue;
    }
    lasciate.push_back(std::move(it->second.completa));
    it = attese_.erase(it);
  }
}

void AtteseDelContesto::segui(const std::shared_ptr<Attese>& attese) {
  std::lock_guard lock(mutex_);
  seguite_.insert_or_assign(attese.get(), attese);
  // Notifications come and go: the entries of those gone are pruned as the map doubles.
  if (seguite_.size() > 2 * potati_ + 16) {
    std::erase_if(seguite_, [](const auto& voce) { return voce.second.expired(); });
    potati_ = seguite_.size();
  }
}

void AtteseDelContesto::shutdown() {
  std::vector<std::shared_ptr<Attese>> vive;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [_, attese] : seguite_) {
      if (auto viva = attese.lock()) vive.push_back(std::move(viva));
    }
    seguite_.clear();
  }
  for (const auto& attese : vive) attese->abbandona(context());
}

}  // namespace qv::esecuzione::detail
