// Application messages as PrivateMessages of 1 KiB: signing and encrypting, and decoding,
// decrypting and verifying, against the bare AES-128-GCM seal of the same payload.
#include <benchmark/benchmark.h>

#include <chrono>

#include "qv/crypto/aes_gcm.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/mls/protection.hpp"

namespace {

using namespace qv;
using namespace qv::mls;

constexpr std::size_t kPayload = 1024;
constexpr std::size_t kPadding = 512;
// Messages made ahead of the decryption loop, well inside the out-of-order window.
constexpr std::size_t kBatch = 512;

struct Group {
  GroupContext context{kProtocolVersion, kCipherSuite, Bytes(16, 1), 7, Bytes(32, 2), Bytes(32, 3), {}};
  HashSecret encryption_secret{Key32{4}};
  Bytes sender_data_secret = Bytes(32, 5);
  SecretKey32 signing_key{Key32{6}};
  // Derived from signing_key, so it has to be declared after it: members are initialised in
  // declaration order.
  Key32 verifying_key = crypto::ed25519_public_from_seed(signing_key);
  SeededRandom random{7};

  // Signs first and encrypts afterwards, so the signature travels inside the ciphertext. The tree
  // is taken by reference because each message uses up a key of the sender's ratchet; sealing
  // twice therefore gives two different messages.
  Bytes seal(SecretTree& tree) {
    FramedContent framed;
    framed.group_id = context.group_id;
    framed.epoch = context.epoch;
    framed.content = ApplicationContent{Bytes(kPayload, 'x')};
    auto signed_content = sign_content(WireFormat::PrivateMessage, std::move(framed), context, signing_key);
    auto message = encrypt_private_message(*signed_content, tree, sender_data_secret, kPadding, random);
    return *tls::encode(MlsMessage{kProtocolVersion, std::move(*message)});
  }
};

// The inputs are static, so after the first call only the seal and the allocation of its result
// are timed.
Bytes bare_seal() {
  static const std::array<std::uint8_t, 16> key{};
  static const Nonce12 nonce{};
  static const Bytes payload(kPayload, 'x');
  return crypto::aes128_gcm_seal(key, nonce, {}, payload);
}

using Clock = std::chrono::steady_clock;

// Seconds of one bare seal, measured once (after a warm-up) for the ratios below.
double bare_seal_seconds() {
  // A static initialiser runs once per process, so all benchmarks here divide by the same
  // baseline. The first 50,000 seals are the warm-up and are not counted; if the next 50,000 take
  // 0.05 s, one seal is 1 µs.
  static const double seconds = [] {
    constexpr int kRounds = 50000;
    for (int i = 0; i < kRounds; ++i) benchmark::DoNotOptimize(bare_seal());
    const auto start = Clock::now();
    for (int i = 0; i < kRounds; ++i) benchmark::DoNotOptimize(bare_seal());
    return std::chrono::duration<double>(Clock::now() - start).count() / kRounds;
  }();
  return seconds;
}

// How many bare seals one message costs, from the time the loop spent on messages.
void report_ratio(benchmark::State& state, Clock::duration spent) {
  state.SetItemsProcessed(state.iterations());
  // Without iterations the division below would have a zero divisor.
  if (state.iterations() == 0) return;
  const auto per_message = std::chrono::duration<double>(spent).count() / static_cast<double>(state.iterations());
  // For example, 2 s over 100,000 messages is 20 µs each; with a bare seal of 2 µs the counter
  // reads 10.
  state.counters["x_bare_seal"] = per_message / bare_seal_seconds();
}

// The baseline measured against itself: a value far from 1 means the machine was too noisy to
// trust the other ratios.
void BM_Aes128GcmSeal1KiB(benchmark::State& state) {
  bare_seal_seconds();
  const auto start = Clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(bare_seal());
  report_ratio(state, Clock::now() - start);
}
BENCHMARK(BM_Aes128GcmSeal1KiB);

void BM_EncryptApplicationMessage1KiB(benchmark::State& state) {
  Group group;
  SecretTree tree(group.encryption_secret, 2, SecretTreeLimits{1000, UINT32_MAX});
  // Takes the baseline now, before the clock starts, instead of leaving it to report_ratio.
  bare_seal_seconds();
  const auto start = Clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(group.seal(tree));
  report_ratio(state, Clock::now() - start);
}
BENCHMARK(BM_EncryptApplicationMessage1KiB);

void BM_DecryptApplicationMessage1KiB(benchmark::State& state) {
  Group group;
  // Both trees start from the same secret and so derive the same keys, but each advances on its
  // own: one as messages are sealed, the other as they are opened.
  SecretTree sender(group.encryption_secret, 2);
  SecretTree receiver(group.encryption_secret, 2);
  std::vector<Bytes> batch;
  std::size_t next = 0;
  bare_seal_seconds();
  Clock::duration refilling{};
  const auto start = Clock::now();
  for (auto _ : state) {
    // True on the first iteration, when both are zero, and again after each 512 messages. A
    // message is opened only once, since the receiver's ratchet does not keep a used key.
    if (next == batch.size()) {
      // PauseTiming stops the library's timer but not the clock behind the ratio, so refills are
      // timed separately. The reading starts before the pause and ends after the resume, which
      // takes the cost of both calls out as well.
      const auto refill = Clock::now();
      state.PauseTiming();
      batch.clear();
      for (std::size_t i = 0; i < kBatch; ++i) batch.push_back(group.seal(sender));
      next = 0;
      state.ResumeTiming();
      refilling += Clock::now() - refill;
    }
    auto message = decode_mls_message(batch[next++]);
    auto opened =
        decrypt_private_message(std::get<PrivateMessage>(message->message), receiver, group.sender_data_secret, group.context);
    // The test of opened comes first because verify_content dereferences it.
    if (!opened || !verify_content(*opened, group.context, group.verifying_key)) {
      state.SkipWithError("message did not open");
      break;
    }
  }
  // With 5 s elapsed and 3 s of refilling, 2 s count as decryption.
  report_ratio(state, Clock::now() - start - refilling);
}
BENCHMARK(BM_DecryptApplicationMessage1KiB);

}  // namespace
