// Attachment streams of 16 MiB sealed (in one write and in 64 KiB writes) and opened, each next
// to the bare AEAD over the same chunks: what the stream adds is its digest and its bookkeeping.

#include <benchmark/benchmark.h>

#include <vector>

#include "floor.hpp"
#include "qv/crypto/aead.hpp"
#include "qv/crypto/random.hpp"
#include "qv/protocol/messaggi/flusso.hpp"

namespace {

using namespace qv;
using namespace qv::protocol;

constexpr std::size_t kStream = 16 << 20;

struct Sixteen {
  SeededRandom rng{1};
  Bytes plaintext = rng.bytes(kStream);
  Key32 key{};
  Bytes aad = stream_chunk_aad("id", "video.mp4", "video/mp4", 0, kStream / kStreamChunkSize);

  std::vector<Bytes> bare_chunks() const {
    std::vector<Bytes> out;
    for (std::size_t at = 0; at < kStream; at += kStreamChunkSize) {
      out.push_back(crypto::aead_seal(key, Nonce12{}, aad, ByteView(plaintext).subspan(at, kStreamChunkSize)));
    }
    return out;
  }
};

void BM_StreamSealAgainstFloor(benchmark::State& state) {
  Sixteen s;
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

// As a file is read: the same stream fed in 64 KiB writes.
void BM_StreamSealIn64KiBWritesAgainstFloor(benchmark::State& state) {
  constexpr std::size_t kWrite = 65536;
  Sixteen s;
  qv::bench::against_floor(
      state, 1,
      [&] {
        auto sealer = stream_seal_start("id", "video.mp4", "video/mp4", kStream, s.rng);
        for (std::size_t at = 0; at < kStream; at += kWrite) {
          benchmark::DoNotOptimize(stream_seal_write(*sealer, ByteView(s.plaintext).subspan(at, kWrite)));
        }
        benchmark::DoNotOptimize(stream_seal_finish(std::move(*sealer)));
      },
      [&] { benchmark::DoNotOptimize(s.bare_chunks()); });
}
BENCHMARK(BM_StreamSealIn64KiBWritesAgainstFloor)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_StreamOpenAgainstFloor(benchmark::State& state) {
  Sixteen s;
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
