// Opening a client on a store of 100,000 message rows, as the program does at every start,
// against opening the bare store underneath (SQLite, its pragmas and the schema check).

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "floor.hpp"
#include "magazzino_bench.hpp"
#include "qv/client/client.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/prova/motore.hpp"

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
  const auto& folder = filled_folder();
  const auto path = (folder.path / "magazzino.db").string();
  bench::against_floor(
      state, 1,
      [&] {
        auto client = client::open_client(config_in(folder), store::bench::bench_key());
        if (!client) std::abort();
        benchmark::DoNotOptimize(client);
      },
      [&] { benchmark::DoNotOptimize(store::bench::must(store::store_open(path, store::bench::bench_key()))); });
}
BENCHMARK(BM_OpenClientAgainstBareStore)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);

}  // namespace
