// Taking one sticker for a send against opening its sealed payload alone, and against listing
// the whole collection of 200: the send opens one payload, not two hundred.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "floor.hpp"
#include "magazzino_bench.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/store/base/sealed_blob.hpp"
#include "qv/store/messaggi/stickers.hpp"

namespace qv::store::bench {
namespace {

constexpr std::size_t kStickers = 200;
constexpr std::size_t kImageBytes = 128 * 1024;

struct Raccolta {
  Raccolta() : store(must(store_open((dir.path / "s.qvdb").string(), bench_key()))) {
    const Bytes image(kImageBytes, 0x89);
    for (std::size_t i = 0; i < kStickers; ++i) {
      ids.push_back(Uuid::random().text());
      must(sticker_put(store, ids.back(), image, "🐱", static_cast<std::int64_t>(i)));
    }
    sealed = seal_blob(store.root_key(), image, store.random());
  }
  qv::test::TemporaryFolder dir;
  Store store;
  std::vector<std::string> ids;
  Bytes sealed;
};

void BM_StickerById(benchmark::State& state) {
  Raccolta r;
  std::size_t next = 0;
  qv::bench::against_floor(
      state, 20,
      [&] {
        auto sticker = must(sticker_get(r.store, r.ids[next++ % kStickers]));
        if (!sticker) std::abort();
        benchmark::DoNotOptimize(sticker->image.data());
      },
      [&] { benchmark::DoNotOptimize(must(open_sealed_blob(r.store.root_key(), r.sealed)).data()); });
}
BENCHMARK(BM_StickerById)->UseManualTime()->Unit(benchmark::kMicrosecond);

// What a send would cost if it looked the sticker up in the listing.
void BM_WholeCollectionAgainstById(benchmark::State& state) {
  Raccolta r;
  qv::bench::against_floor(
      state, 2,
      [&] {
        auto all = must(stickers_recent(r.store, kStickers));
        if (all.size() != kStickers) std::abort();
        benchmark::DoNotOptimize(all.data());
      },
      [&] { benchmark::DoNotOptimize(must(sticker_get(r.store, r.ids[7]))); });
}
BENCHMARK(BM_WholeCollectionAgainstById)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qv::store::bench
