// Clearing a one-to-one conversation of 10,000 messages: the whole clear (every row deleted,
// the key replaced), and a clear received from another device that covers half the rows, so
// that the other half is opened and sealed again under the new key.

#include <benchmark/benchmark.h>

#include <string>

#include "magazzino_bench.hpp"
#include "qv/protocol/json.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/base/sealed_blob.hpp"
#include "qv/store/base/svuotamento.hpp"

namespace {

using namespace qv;
using namespace qv::store;
using bench::must;

constexpr std::string_view kPeer = "realm:PUBLIC/aci:11111111-1111-4111-8111-111111111111";

// Every other message has a uid; the received clear takes the ones without.
void fill_conversation(Store& store, int messages) {
  must(in_write_transaction(store, [&](Store& s) -> Result<void> {
    QV_TRY(auto key, scope_key_get_or_create(s, KeyScope::peer(kPeer)));
    auto idx = peer_idx_of(s, kPeer);
    for (int i = 0; i < messages; ++i) {
      protocol::SealedMessage m;
      m.peer = std::string(kPeer);
      m.body = std::string(120, 'x');
      if (i % 2 == 0) m.uid = fmt::format("uid-{:05}", i);
      auto sealed = seal_blob(key.expose(), as_bytes(protocol::json::to_json(m)), s.random());
      QV_TRY(auto stmt, s.connection().prepare(
                            "INSERT INTO messages (peer_idx, outgoing, sealed_body, at_ms, state) VALUES (?1, 0, ?2, ?3, 'ricevuto')"));
      stmt.bind_all(idx, sealed, 1000 + i);
      QV_TRY_VOID(stmt.run());
    }
    return {};
  }));
}

void BM_ConversationClear10000(benchmark::State& state) {
  auto store = must(store_open_in_memory(bench::bench_key()));
  auto peer = *protocol::parse_address(kPeer);
  std::optional<protocol::Svuotamento> received;
  if (state.range(0) == 1) received = protocol::Svuotamento{{}, std::nullopt, UINT64_MAX};
  for (auto _ : state) {
    state.PauseTiming();
    must(store.connection().exec("DELETE FROM messages"));
    fill_conversation(store, 10'000);
    state.ResumeTiming();
    benchmark::DoNotOptimize(must(conversation_clear_until_tx(store, peer, received)));
  }
}
// 0: the whole clear; 1: a received clear that leaves half to re-seal.
BENCHMARK(BM_ConversationClear10000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
