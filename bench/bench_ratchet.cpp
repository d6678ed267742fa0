// The double ratchet: sealing and opening one message per call, in order and at the largest
// skip whose keys are all kept; and whole envelopes of a small text and of a 1 MiB body. The
// "AgainstFloor" programs put a message through the ratchet next to its bare primitives,
// and an envelope next to the ratchet encryption of the same bytes.

#include <benchmark/benchmark.h>

#include <vector>

#include "floor.hpp"
#include "qv/crypto/aead.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/random.hpp"
#include "qv/protocol/uno_a_uno/envelope_sealing.hpp"
#include "qv/protocol/uno_a_uno/ratchet.hpp"
#include "qv/protocol/uno_a_uno/session.hpp"
#include "qv/test/one_to_one_session.hpp"

namespace {

using namespace qv;
using namespace qv::protocol;
using qv::test::session_on;

const Bytes kExtra(200, 0x11);

struct Pair {
  SeededRandom rng{1};
  RatchetState sender;
  RatchetState receiver;

  Pair() {
    SecretKey32 root{std::array<std::uint8_t, 32>{3}};
    SecretKey32 prekey;
    rng.fill(prekey.mut());
    sender = *ratchet_init_initiator(root, Bytes(190, 1), crypto::x25519_public(prekey), rng);
    receiver = ratchet_init_responder(root, Bytes(190, 1), prekey, rng);
    // The ratchet step of the first message is not what is measured.
    auto first = *ratchet_encrypt(sender, Bytes{1}, kExtra);
    (void)ratchet_decrypt(receiver, first, kExtra, rng);
  }

  std::vector<RatchetMessage> seal(std::size_t count, const Bytes& plaintext) {
    std::vector<RatchetMessage> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(*ratchet_encrypt(sender, plaintext, kExtra));
    return out;
  }
};

void BM_RatchetEncrypt(benchmark::State& state) {
  Pair pair;
  const Bytes plaintext(static_cast<std::size_t>(state.range(0)), 0x42);
  for (auto _ : state) benchmark::DoNotOptimize(ratchet_encrypt(pair.sender, plaintext, kExtra));
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RatchetEncrypt)->Arg(512)->Arg(1 << 20);

void BM_RatchetDecryptInOrder(benchmark::State& state) {
  Pair pair;
  const Bytes plaintext(static_cast<std::size_t>(state.range(0)), 0x42);
  auto messages = pair.seal(256, plaintext);
  const RatchetState start = pair.receiver;
  std::size_t next = 0;
  for (auto _ : state) {
    if (next == messages.size()) {
      state.PauseTiming();
      pair.receiver = start;
      next = 0;
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(ratchet_decrypt(pair.receiver, messages[next++], kExtra, pair.rng));
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RatchetDecryptInOrder)->Arg(512)->Arg(1 << 20);

// The message after the largest skip that keeps every key: 1000 keys stored per call.
void BM_RatchetDecryptAtMaximumSkip(benchmark::State& state) {
  Pair pair;
  auto messages = pair.seal(kMaxStoredPerSkip + 1, Bytes(512, 0x42));
  const RatchetState start = pair.receiver;
  for (auto _ : state) {
    state.PauseTiming();
    pair.receiver = start;
    state.ResumeTiming();
    benchmark::DoNotOptimize(ratchet_decrypt(pair.receiver, messages.back(), kExtra, pair.rng));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RatchetDecryptAtMaximumSkip);

// A 512-byte message sealed and opened: two chain steps of two labelled MACs each, and one
// AEAD seal and open.
void BM_RatchetRoundTripAgainstFloor(benchmark::State& state) {
  Pair pair;
  const Bytes plaintext(512, 0x42);
  const Key32 key{};
  const Nonce12 nonce{};
  // A chain step's MAC input, and the associated data: the session's, the header's, the caller's.
  constexpr std::string_view kLabelled("morvane/v1/chain-key\0\1", 22);
  const Bytes ad(190 + 48 + kExtra.size(), 0x11);
  qv::bench::against_floor(
      state, 64,
      [&] {
        auto message = ratchet_encrypt(pair.sender, plaintext, kExtra);
        benchmark::DoNotOptimize(ratchet_decrypt(pair.receiver, *message, kExtra, pair.rng));
      },
      [&] {
        for (int i = 0; i < 4; ++i) benchmark::DoNotOptimize(crypto::hmac_sha256(key, as_bytes(kLabelled)));
        auto sealed = crypto::aead_seal(key, nonce, ad, plaintext);
        benchmark::DoNotOptimize(crypto::aead_open(key, nonce, ad, sealed));
      });
}
BENCHMARK(BM_RatchetRoundTripAgainstFloor)->UseManualTime();

const SecretKey32 kFrankingKey{std::array<std::uint8_t, 32>{4}};

MessageBody text_of_size(std::int64_t size) {
  MessageBody::Text text;
  text.text.assign(static_cast<std::size_t>(size), 'a');
  return MessageBody{text};
}

void BM_SealEnvelope(benchmark::State& state) {
  Pair pair;
  auto sender = session_on(pair.sender, kFrankingKey);
  const MessageBody body = text_of_size(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(seal_envelope(sender, body, "id", std::nullopt, 1, pair.rng));
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SealEnvelope)->Arg(16)->Arg(1 << 20);

// A 1 MiB text body sealed into an envelope next to the ratchet encryption of 1 MiB.
void BM_SealEnvelopeAgainstFloor(benchmark::State& state) {
  Pair pair;
  auto sender = session_on(pair.sender, kFrankingKey);
  auto bare = pair.sender;
  const MessageBody body = text_of_size(1 << 20);
  const Bytes plaintext(1 << 20, 'a');
  qv::bench::against_floor(
      state, 4, [&] { benchmark::DoNotOptimize(seal_envelope(sender, body, "id", std::nullopt, 1, pair.rng)); },
      [&] { benchmark::DoNotOptimize(ratchet_encrypt(bare, plaintext, kExtra)); });
}
BENCHMARK(BM_SealEnvelopeAgainstFloor)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OpenEnvelope(benchmark::State& state) {
  Pair pair;
  auto sender = session_on(pair.sender, kFrankingKey);
  const auto start = session_on(pair.receiver, kFrankingKey);
  auto receiver = start;
  const MessageBody body = text_of_size(state.range(0));
  std::vector<Envelope> envelopes;
  for (int i = 0; i < 64; ++i) envelopes.push_back(*seal_envelope(sender, body, "id", std::nullopt, 1, pair.rng));
  std::size_t next = 0;
  for (auto _ : state) {
    if (next == envelopes.size()) {
      state.PauseTiming();
      receiver = start;
      next = 0;
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(open_envelope(receiver, pair.rng, envelopes[next++], FULL_CAPABILITY_MASK));
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpenEnvelope)->Arg(16)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
