// The store's cost over SQLite itself: a sealed meta write and read against a bare insert and
// select of the same payload on the same kind of connection, opening a store of 100,000 rows, and
// the check of the log that every commit makes against the same commit without it.

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <string>

#include "magazzino_bench.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/base/store.hpp"

namespace {

using namespace qv;
using namespace qv::store;
using namespace qv::store::bench;

constexpr std::int64_t kPayload = 256;

void BM_MetaPutSealed(benchmark::State& state) {
  qv::test::TemporaryFolder dir;
  auto store = must(store_open((dir.path / "m.qvdb").string(), bench_key()));
  Bytes payload(static_cast<std::size_t>(state.range(0)), 0x42);
  for (auto _ : state) must(meta_put(store, "voce", payload));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MetaPutSealed)->Arg(kPayload);

void BM_MetaGetSealed(benchmark::State& state) {
  qv::test::TemporaryFolder dir;
  auto store = must(store_open((dir.path / "m.qvdb").string(), bench_key()));
  must(meta_put(store, "voce", Bytes(static_cast<std::size_t>(state.range(0)), 0x42)));
  for (auto _ : state) benchmark::DoNotOptimize(must(meta_get(store, "voce")));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MetaGetSealed)->Arg(kPayload);

// The same table, statement and payload size through SQLite's own calls, unsealed, on the
// store's connection with its settings.
// One insert of `payload` under the same key each iteration, through SQLite's own calls.
void bare_inserts(benchmark::State& state, sqlite3* db, const Bytes& payload) {
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO meta (k, v) VALUES (?1, ?2)", -1, &stmt, nullptr);
  for (auto _ : state) {
    sqlite3_bind_text(stmt, 1, "voce", -1, SQLITE_STATIC);
    sqlite3_bind_blob(stmt, 2, payload.data(), static_cast<int>(payload.size()), SQLITE_STATIC);
    if (sqlite3_step(stmt) != SQLITE_DONE) std::abort();
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
}

void BM_BareInsert(benchmark::State& state) {
  qv::test::TemporaryFolder dir;
  auto store = must(store_open((dir.path / "m.qvdb").string(), bench_key()));
  bare_inserts(state, store.connection().handle(), Bytes(static_cast<std::size_t>(state.range(0)), 0x42));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BareInsert)->Arg(kPayload);

void BM_BareSelect(benchmark::State& state) {
  qv::test::TemporaryFolder dir;
  auto store = must(store_open((dir.path / "m.qvdb").string(), bench_key()));
  sqlite3* db = store.connection().handle();
  must(store.connection().exec("INSERT OR REPLACE INTO meta (k, v) VALUES ('voce', zeroblob(" +
                               std::to_string(state.range(0)) + "))"));
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT v FROM meta WHERE k = ?1", -1, &stmt, nullptr);
  for (auto _ : state) {
    sqlite3_bind_text(stmt, 1, "voce", -1, SQLITE_STATIC);
    if (sqlite3_step(stmt) != SQLITE_ROW) std::abort();
    auto data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, 0));
    Bytes copy(data, data + sqlite3_column_bytes(stmt, 0));
    benchmark::DoNotOptimize(copy);
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BareSelect)->Arg(kPayload);

// The bare insert's commit, with the store's check of its log before each commit (arg 1) and with
// that check taken off the connection (arg 0), at the level a burst of deliveries commits at
// (arg 1 of the second argument: NORMAL, no wait for the disk) and at the store's own (FULL).
void BM_CommitWithLogCheck(benchmark::State& state) {
  qv::test::TemporaryFolder dir;
  auto store = must(store_open((dir.path / "m.qvdb").string(), bench_key()));
  sqlite3* db = store.connection().handle();
  if (state.range(0) == 0) sqlite3_commit_hook(db, nullptr, nullptr);
  if (state.range(1) == 1) must(pragma_synchronous_set(store.connection(), 1));
  bare_inserts(state, db, Bytes(kPayload, 0x42));
}
BENCHMARK(BM_CommitWithLogCheck)->ArgsProduct({{0, 1}, {1, 2}})->ArgNames({"check", "synchronous"});

// The check alone, on a log of some hundred frames not yet copied.
void BM_LogCheck(benchmark::State& state) {
  qv::test::TemporaryFolder dir;
  auto store = must(store_open((dir.path / "m.qvdb").string(), bench_key()));
  for (int i = 0; i < 100; ++i) must(meta_put(store, "voce:" + std::to_string(i), Bytes(kPayload, 1)));
  for (auto _ : state) must(store.connection().check_journal_holds_commits());
}
BENCHMARK(BM_LogCheck);

// Opening a store that holds 100,000 rows (meta values and conversation key slots).
void BM_OpenLargeStore(benchmark::State& state) {
  qv::test::TemporaryFolder dir;
  auto path = (dir.path / "grande.qvdb").string();
  {
    auto store = must(store_open(path, bench_key()));
    must(in_write_transaction(store, [&](Store& s) -> Result<void> {
      Bytes value(64, 1);
      for (std::int64_t i = 0; i < state.range(0) / 2; ++i) {
        QV_TRY_VOID(meta_put(s, "voce:" + std::to_string(i), value));
        QV_TRY_VOID(scope_key_get_or_create(s, KeyScope::peer("realm:PUBLIC/aci:" + std::to_string(i))));
      }
      return {};
    }));
  }
  for (auto _ : state) benchmark::DoNotOptimize(must(store_open(path, bench_key())));
}
BENCHMARK(BM_OpenLargeStore)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
