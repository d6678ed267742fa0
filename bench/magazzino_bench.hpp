#pragma once
// What the store benchmarks share: the shared temporary folder, a fixed root key, results that
// must hold, and a conversation filled with sealed rows.

#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "qv/store/base/meta.hpp"
#include "qv/store/base/store.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"
#include "qv/test/temporary_folder.hpp"

namespace qv::store::bench {

inline SecretKey32 bench_key() {
  Key32 k;
  k.fill(7);
  return SecretKey32(k);
}

template <typename T>
T must(Result<T> r) {
  if (!r) std::abort();
  if constexpr (!std::is_void_v<T>) return std::move(*r);
}

// Rows written by the message store itself, each record sealed under the conversation key.
inline void write_sealed_rows(Store& store, const protocol::IdentityAddress& peer, int from, int count) {
  must(in_write_transaction(store, [&](Store& s) -> Result<void> {
    for (int i = from; i < from + count; ++i) {
      NewMessage m;
      m.peer = peer;
      m.outgoing = i % 2 == 1;
      m.at_ms = static_cast<std::uint64_t>(i);
      m.state = "ricevuto";
      m.body = fmt::format("messaggio numero {} per domani alle {}", i, i % 24);
      m.uid = fmt::format("{:08x}-0000-4000-8000-000000000000", i);
      QV_TRY_VOID(store_message(s, m, {}, 0));
    }
    return {};
  }));
}

}  // namespace qv::store::bench
