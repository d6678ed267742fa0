// A batch of one-time prekeys (100 X25519 and 100 ML-KEM-768, each KEM key signed, every
// secret sealed into the store) against the bare key generations underneath ("ratio" is the
// batch over the bare keygens: the difference is the signatures and the sealed writes).

#include <benchmark/benchmark.h>

#include "floor.hpp"
#include "magazzino_bench.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/mlkem.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/trasporto/prechiavi/generazione.hpp"

namespace {

constexpr std::uint32_t kLotto = 100;

void PrekeyBatch(benchmark::State& state) {
  qv::test::TemporaryFolder folder;
  auto store = qv::store::bench::must(
      qv::store::store_open((folder.path / "morvane.qvdb").string(), qv::store::bench::bench_key()));
  qv::SeededRandom rng(5);
  const qv::protocol::IdentityAddress address{qv::protocol::RealmId::public_realm(), qv::Uuid::random(rng)};
  const qv::Uuid device = qv::Uuid::random(rng);
  qv::SecretKey32 signing;
  rng.fill(signing.mut());
  std::uint32_t next = 1;
  qv::bench::against_floor(
      state, 1,
      [&] {
        auto batch = qv::store::in_write_transaction(store, [&](qv::store::Store& s) {
          return qv::trasporto::make_one_time_prekeys(s, address, device, signing, next, kLotto, rng);
        });
        if (!batch) std::abort();
        next += kLotto;
        benchmark::DoNotOptimize(batch);
      },
      [&] {
        for (std::uint32_t i = 0; i < kLotto; ++i) {
          qv::SecretKey32 secret;
          rng.fill(secret.mut());
          benchmark::DoNotOptimize(qv::crypto::x25519_public(secret));
          benchmark::DoNotOptimize(qv::crypto::mlkem::generate(rng));
        }
      });
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PrekeyBatch)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
