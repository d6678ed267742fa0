#pragma once
// What the direct-file tests read of the exchanges an engine serves.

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

// Once every exchange the engine started serving has ended by itself: nothing asks them to stop.
inline void join_serving_threads(Engine& engine) {
  auto serventi = std::move(engine.diretto.lock()->serventi);
  for (Servente& servente : serventi) servente.filo.join();
}

}  // namespace qv::client::test
