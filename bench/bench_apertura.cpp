// Opening a client on a store of 100,000 message rows, as the program does at every start,
// against opening the bare store underneath (SQLite, its pragmas and the schema check): after a
// clean close, and after a run that ended without one, whose next open reads every page of the
// file before it writes. Only the opens are timed; each close follows outside the clock.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "magazzino_bench.hpp"
#include "qv/client/client.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/prova/motore.hpp"
#include "qv/store/base/chiusura.hpp"

namespace {

using namespace qv;

constexpr int kRighe = 100'000;

client::ClientConfig config_in(const qv::test::TemporaryFolder& folder) {
  client::ClientConfig config;
  config.service_base_url = "https://127.0.0.1:9/";
  config.database_path = folder.path / "magazzino.db";
  return config;
}

const qv::test::TemporaryFolder& filled_folder() {
  static const qv::test::TemporaryFolder folder;
  static const bool filled = [] {
    auto client = client::open_client(config_in(folder), store::bench::bench_key());
    if (!client) std::abort();
    const protocol::IdentityAddress peer{protocol::RealmId::public_realm(), Uuid::random()};
    store::bench::write_sealed_rows(*test_engine(*client).store.lock(), peer, 0, kRighe);
    return true;
  }();
  (void)filled;
  return folder;
}

void BM_OpenClientAgainstBareStore(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const bool after_a_crash = state.range(0) != 0;
  const auto& folder = filled_folder();
  const auto path = (folder.path / "magazzino.db").string();
  const auto start = [&] {
    if (after_a_crash) std::filesystem::remove(store::clean_close_mark_path(path));
    return Clock::now();
  };
  double ours_seconds = 0;
  double floor_seconds = 0;
  for (auto _ : state) {
    auto t0 = start();
    {
      auto client = client::open_client(config_in(folder), store::bench::bench_key());
      if (!client) std::abort();
      const double opened = std::chrono::duration<double>(Clock::now() - t0).count();
      ours_seconds += opened;
      state.SetIterationTime(opened);
    }
    auto t1 = start();
    {
      auto bare = store::bench::must(store::store_open(path, store::bench::bench_key()));
      floor_seconds += std::chrono::duration<double>(Clock::now() - t1).count();
      benchmark::DoNotOptimize(bare);
    }
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = ours_seconds / n * 1e3;
  state.counters["floor_ms"] = floor_seconds / n * 1e3;
  state.counters["ratio"] = ours_seconds / floor_seconds;
  state.SetLabel(after_a_crash ? "after a run without a close" : "goal: ours_ms < 15");
}
BENCHMARK(BM_OpenClientAgainstBareStore)
    ->ArgName("dopo_un_arresto")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(1.0);

}  // namespace
