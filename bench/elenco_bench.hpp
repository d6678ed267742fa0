#pragma once
// The floor of the conversation list: the store queries it is made of, per contact (the last
// shown message opened, the unread count and whether we wrote).

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "magazzino_bench.hpp"
#include "qv/client/client.hpp"
#include "qv/client/contatti.hpp"
#include "qv/store/messaggi/cronologia.hpp"
#include "qv/store/messaggi/righe.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::bench {

inline void conversation_list_store_queries(Client& client) {
  using store::bench::must;
  auto store = test_engine(client).store.lock();
  auto peers = hidden_peer_set(*store);
  if (!peers) std::abort();
  for (const auto& [c, settings] : *peers) {
    benchmark::DoNotOptimize(must(store::last_shown_message(*store, c.address, false)));
    benchmark::DoNotOptimize(must(store::count_unread(*store, c.address, false)));
    benchmark::DoNotOptimize(must(store::has_written_to_peer(*store, c.address)));
  }
}

}  // namespace qv::client::bench
