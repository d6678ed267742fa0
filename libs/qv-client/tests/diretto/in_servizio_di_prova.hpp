#pragma once
// What the direct-file tests read of the offers an engine took and the exchanges it serves.

#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

#include "diretto/in_servizio.hpp"
#include "qv/client/diretto/consegna_diretta.hpp"
#include "qv/client/engine.hpp"

namespace qv::client::test {

inline std::vector<CoppiaInServizio> serving_now_of(Engine& engine) {
  std::lock_guard lock(engine.in_servizio->mutex);
  return engine.in_servizio->serving_now;
}

inline std::size_t peers_remembered(Engine& engine) {
  std::lock_guard lock(engine.ultime_offerte->mutex);
  return engine.ultime_offerte->last_offer_by_peer.size();
}

// Once every exchange the engine started serving has ended by itself: nothing asks them to stop.
inline void join_serving_threads(Engine& engine) {
  auto serventi = std::move(engine.diretto.lock()->serventi);
  for (Servente& servente : serventi) servente.filo.join();
}

}  // namespace qv::client::test
