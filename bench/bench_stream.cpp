// Attachment streams sealed (16 MiB in one write; 64 KiB writes for streams of several sizes)
// and opened, each next to the bare AEAD over the same padded chunks: what the stream adds is
// its digest and its bookkeeping.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "floor.hpp"
#include "qv/crypto/aead.hpp"
#include "qv/crypto/random.hpp"
#include "qv/protocol/messaggi/flusso.hpp"

namespace {

using namespace qv;
using namespace qv::protocol;

constexpr std::size_t kStream = 16 << 20;

struct StreamFixture {
  explicit StreamFixture(std::size_t size = kStream) : plaintext(rng.bytes(size)), padded(plaintext) {
    padded.resize(stream_padded_size(size), 0);
  }

  SeededRandom rng{1};
  Bytes plaintext;
  Bytes padded;
  Key32 key{};
  Bytes aad = stream_chunk_aad("id", "video.mp4", "video/mp4", 0, kStream / kStreamChunkSize);

  std::vector<Bytes> bare_chunks() const {
    std::vector<Bytes> out;
    for (std::size_t at = 0; at < padded.size(); at += kStreamChunkSize) {
      const auto take = std::min<std::size_t>(kStreamChunkSize, padded.size() - at);
      out.push_back(crypto::aead_seal(key, Nonce12{}, aad, ByteView(padded).subspan(at, take)));
    }
    return out;
  }
};

void BM_StreamSealAgainstFloor(benchmark::State& state) {
  StreamFixture s;
  qv::bench::against_floor(
      state, 1,
      [&] {
        auto sealer = stream_seal_start("id", "video.mp4", "video/mp4", kStream, s.rng);
        benchmark::DoNotOptimize(stream_seal_write(*sealer, s.plaintext));
        benchmark::DoNotOptimize(stream_seal_finish(std::move(*sealer)));
      },
      [&] { benchmark::DoNotOptimize(s.bare_chunks()); });
}
BENCHMARK(BM_StreamSealAgainstFloor)->UseManualTime()->Unit(benchmark::kMillisecond);

// As a file is read: streams of the given size fed in 64 KiB writes, from one write to sixteen
// chunks, the side thread's threshold (one write) and the first length sealed in two chunks among
// them.
void BM_StreamSealIn64KiBWritesAgainstFloor(benchmark::State& state) {
  constexpr std::size_t kWrite = 65536;
  const auto size = static_cast<std::size_t>(state.range(0));
  StreamFixture s(size);
  state.SetLabel("goal: ratio <= 1.25");
  qv::bench::against_floor(
      state, 1,
      [&] {
        auto sealer = stream_seal_start("id", "video.mp4", "video/mp4", size, s.rng);
        for (std::size_t at = 0; at < size; at += kWrite) {
          const auto take = std::min(kWrite, size - at);
          benchmark::DoNotOptimize(stream_seal_write(*sealer, ByteView(s.plaintext).subspan(at, take)));
        }
        benchmark::DoNotOptimize(stream_seal_finish(std::move(*sealer)));
      },
      [&] { benchmark::DoNotOptimize(s.bare_chunks()); });
}
BENCHMARK(BM_StreamSealIn64KiBWritesAgainstFloor)
    ->Arg(64 << 10)
    ->Arg(128 << 10)
    ->Arg(200 << 10)
    ->Arg(256 << 10)
    ->Arg(600 << 10)
    ->Arg(1 << 20)
    ->Arg(2 << 20)
    ->Arg(4 << 20)
    ->Arg(kStream)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void BM_StreamOpenAgainstFloor(benchmark::State& state) {
  StreamFixture s;
  auto sealer = stream_seal_start("id", "video.mp4", "video/mp4", kStream, s.rng);
  const SecretKey32 key = sealer->key();
  auto chunks = *stream_seal_write(*sealer, s.plaintext);
  auto end = *stream_seal_finish(std::move(*sealer));
  for (auto& c : end.chunks) chunks.push_back(std::move(c));
  const auto bare = s.bare_chunks();
  qv::bench::against_floor(
      state, 1,
      [&] {
        auto own = key;
        auto opener = stream_open_start(own, "id", "video.mp4", "video/mp4", kStream, end.plaintext_digest,
                                        kStreamChunkSize);
        for (const auto& c : chunks) benchmark::DoNotOptimize(stream_open_next_chunk(*opener, c));
        if (!stream_open_finish(*opener)) state.SkipWithError("the stream does not open");
      },
      [&] {
        for (const auto& c : bare) benchmark::DoNotOptimize(crypto::aead_open(s.key, Nonce12{}, s.aad, c));
      });
}
BENCHMARK(BM_StreamOpenAgainstFloor)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
