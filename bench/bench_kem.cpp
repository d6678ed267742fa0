// ML-KEM-768 operations per second, and chunk-stream sealing and opening of attachments
// against the bare ChaCha20-Poly1305 over the same chunks ("ratio" is stream time over bare
// time; the difference is the chunk associated data, the running digest and the padding).

#include <benchmark/benchmark.h>

#include <chrono>

#include "qv/crypto/aead.hpp"
#include "qv/crypto/mlkem.hpp"
#include "qv/crypto/random.hpp"
#include "qv/protocol/messaggi/flusso.hpp"

namespace {

namespace mlkem = qv::crypto::mlkem;
using Clock = std::chrono::steady_clock;

// The generator is seeded once and moves on with each call, so every run draws the same sequence
// of keys while the iterations within it differ.
void MlKemKeygen(benchmark::State& state) {
  qv::SeededRandom rng(1);
  for (auto _ : state) benchmark::DoNotOptimize(mlkem::generate(rng));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(MlKemKeygen);

// The key pair is made before the loop, which leaves encapsulation alone in the timing; each
// iteration draws new randomness from the same generator.
void MlKemEncaps(benchmark::State& state) {
  qv::SeededRandom rng(2);
  auto keys = mlkem::generate(rng);
  for (auto _ : state) benchmark::DoNotOptimize(mlkem::encapsulate(keys.public_key, rng));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(MlKemEncaps);

// One valid ciphertext, made for this key pair before the loop, is decapsulated over and over, so
// neither key generation nor encapsulation is timed.
void MlKemDecaps(benchmark::State& state) {
  qv::SeededRandom rng(3);
  auto keys = mlkem::generate(rng);
  auto sent = mlkem::encapsulate(keys.public_key, rng);
  for (auto _ : state) benchmark::DoNotOptimize(mlkem::decapsulate(keys.secret_key.view(), sent->ciphertext));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(MlKemDecaps);

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// One pass of the stream routines and one pass of the bare cipher per iteration; the
// benchmark's own time is the stream's.
template <typename Stream, typename Bare>
void against_bare(benchmark::State& state, std::size_t size, Stream stream, Bare bare) {
  // Both sums run over all iterations, so the counters below are averages weighted by time rather
  // than averages of per-pass ratios.
  double stream_seconds = 0, bare_seconds = 0;
  for (auto _ : state) {
    // The two passes alternate within one iteration, so a change in clock speed or load during the
    // run tends to affect both sides.
    auto t0 = Clock::now();
    stream();
    double s = seconds_since(t0);
    auto t1 = Clock::now();
    bare();
    bare_seconds += seconds_since(t1);
    stream_seconds += s;
    // Manual time takes effect only because the registrations below ask for UseManualTime. The
    // library also picks the iteration count from it, so a run lasts longer than its reported time
    // by the bare passes.
    state.SetIterationTime(s);
  }
  double bytes = static_cast<double>(state.iterations()) * static_cast<double>(size);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["stream_MB/s"] = bytes / stream_seconds / 1e6;
  state.counters["bare_MB/s"] = bytes / bare_seconds / 1e6;
  // With 1.5 s in the stream and 1.2 s in the bare cipher the ratio is 1.25: the stream costs a
  // quarter more.
  state.counters["ratio"] = stream_seconds / bare_seconds;
}

std::vector<qv::Bytes> bare_seal(const qv::Key32& key, qv::ByteView data) {
  std::vector<qv::Bytes> out;
  // The slices have the stream's chunk size, so both sides make the same number of cipher calls
  // over full chunks. The last slice may be shorter, and empty input gives no chunks.
  for (std::size_t off = 0; off < data.size(); off += qv::protocol::kStreamChunkSize) {
    auto slice = data.subspan(off, std::min<std::size_t>(qv::protocol::kStreamChunkSize, data.size() - off));
    out.push_back(qv::crypto::aead_seal(key, qv::Nonce12{}, {}, slice));
  }
  return out;
}

struct Sealed {
  qv::SecretKey32 key;
  std::vector<qv::Bytes> chunks;
  qv::Digest32 digest;
};

Sealed stream_seal(qv::ByteView data, qv::RandomSource& rng) {
  auto sealer = qv::protocol::stream_seal_start("id", "video.mp4", "video/mp4", data.size(), rng);
  // The key is copied out here because finishing the stream below moves the sealer away.
  Sealed out{sealer->key(), {}, {}};
  // Input goes in as 64 KiB pieces, 16 of them for 1 MiB. A write hands back a list of chunks,
  // which are appended in order.
  for (std::size_t off = 0; off < data.size(); off += 65536) {
    auto chunks =
        qv::protocol::stream_seal_write(*sealer, data.subspan(off, std::min<std::size_t>(65536, data.size() - off)));
    for (auto& c : *chunks) out.chunks.push_back(std::move(c));
  }
  // Finishing yields the remaining chunks and the digest of the plaintext; without those chunks
  // the sealed stream would be incomplete.
  auto end = qv::protocol::stream_seal_finish(std::move(*sealer));
  for (auto& c : end->chunks) out.chunks.push_back(std::move(c));
  out.digest = end->plaintext_digest;
  return out;
}

void StreamSeal(benchmark::State& state) {
  qv::SeededRandom rng(4);
  auto data = rng.bytes(static_cast<std::size_t>(state.range(0)));
  qv::Key32 key{};
  against_bare(
      state, data.size(), [&] { benchmark::DoNotOptimize(stream_seal(data, rng)); },
      [&] { benchmark::DoNotOptimize(bare_seal(key, data)); });
}
BENCHMARK(StreamSeal)->Arg(1 << 20)->Arg(16 << 20)->UseManualTime();

void StreamOpen(benchmark::State& state) {
  qv::SeededRandom rng(5);
  auto data = rng.bytes(static_cast<std::size_t>(state.range(0)));
  auto sealed = stream_seal(data, rng);
  qv::Key32 key{};
  auto bare_chunks = bare_seal(key, data);
  against_bare(
      state, data.size(),
      [&] {
        // Each pass opens from its own copy of the key and a new opener, so an iteration starts
        // from the same state as the one before. The id, name, type and size repeat those given to
        // stream_seal_start.
        auto key_copy = sealed.key;
        auto opener = qv::protocol::stream_open_start(key_copy, "id", "video.mp4", "video/mp4", data.size(),
                                                      sealed.digest, qv::protocol::kStreamChunkSize);
        for (const auto& c : sealed.chunks) benchmark::DoNotOptimize(qv::protocol::stream_open_next_chunk(*opener, c));
        benchmark::DoNotOptimize(qv::protocol::stream_open_finish(*opener));
      },
      [&] {
        for (const auto& c : bare_chunks) benchmark::DoNotOptimize(qv::crypto::aead_open(key, qv::Nonce12{}, {}, c));
      });
}
BENCHMARK(StreamOpen)->Arg(1 << 20)->Arg(16 << 20)->UseManualTime();

}  // namespace
