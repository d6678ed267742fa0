// Labelled MAC, multi-part hash, sealing, signing and strict signature checks against the
// bare libsodium primitive on the same buffer; X25519 public keys; the safety number of a first
// contact and of one shown again. Each iteration times a batch of ours and then a batch of the bare call;
// "ratio" is our time over the bare time.

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "floor.hpp"
#include "qv/crypto/aead.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/random.hpp"
#include "qv/crypto/signature.hpp"
#include "qv/protocol/comune/labels.hpp"
#include "qv/protocol/fiducia/safety_number.hpp"

namespace {

template <typename Ours, typename Bare>
void paired(benchmark::State& state, Ours ours, Bare bare) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::size_t batch = std::max<std::size_t>(1, (256 * 1024) / size);
  qv::bench::against_floor(state, batch, ours, bare);
  double bytes = static_cast<double>(state.iterations()) * static_cast<double>(batch * size);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["ours_MB/s"] = static_cast<double>(size) / state.counters["ours_us"];
  state.counters["bare_MB/s"] = static_cast<double>(size) / state.counters["floor_us"];
}

qv::Bytes buffer_of(benchmark::State& state) {
  qv::SeededRandom rng(1);
  return rng.bytes(static_cast<std::size_t>(state.range(0)));
}

void LabelledMac(benchmark::State& state) {
  auto data = buffer_of(state);
  qv::Key32 key{};
  key.fill(0x5a);
  std::uint8_t out[32];
  paired(
      state,
      [&] { benchmark::DoNotOptimize(qv::protocol::hmac_label(key, qv::protocol::KdfLabel::LocalStore, data)); },
      [&] {
        crypto_auth_hmacsha256_state s;
        crypto_auth_hmacsha256_init(&s, key.data(), key.size());
        crypto_auth_hmacsha256_update(&s, data.data(), data.size());
        crypto_auth_hmacsha256_final(&s, out);
        benchmark::DoNotOptimize(out);
      });
}

// The buffer as four parts against one bare hash of the whole buffer.
template <auto OfParts, auto Bare, std::size_t N>
void MultiPart(benchmark::State& state) {
  auto data = buffer_of(state);
  qv::ByteView all(data);
  std::size_t q = data.size() / 4;
  const std::array<qv::ByteView, 4> parts = {all.first(q), all.subspan(q, q), all.subspan(2 * q, q),
                                             all.subspan(3 * q)};
  std::uint8_t out[N];
  paired(
      state, [&] { benchmark::DoNotOptimize(OfParts(std::span<const qv::ByteView>(parts))); },
      [&] {
        Bare(out, data.data(), data.size());
        benchmark::DoNotOptimize(out);
      });
}

void Seal(benchmark::State& state) {
  auto data = buffer_of(state);
  qv::Key32 key{};
  key.fill(0x33);
  qv::Nonce12 nonce{};
  qv::Bytes aad(32, 0x11);
  qv::Bytes sealed(data.size() + qv::crypto::kAeadTagSize);
  paired(
      state, [&] { benchmark::DoNotOptimize(qv::crypto::aead_seal(key, nonce, aad, data)); },
      [&] {
        unsigned long long written = 0;
        crypto_aead_chacha20poly1305_ietf_encrypt(sealed.data(), &written, data.data(), data.size(), aad.data(),
                                                  aad.size(), nullptr, nonce.data(), key.data());
        benchmark::DoNotOptimize(sealed.data());
      });
}

void Verify(benchmark::State& state) {
  auto data = buffer_of(state);
  qv::SecretKey32 seed(std::array<std::uint8_t, 32>{7});
  auto key = qv::crypto::ed25519_public_from_seed(seed);
  auto signature = qv::crypto::ed25519_sign(seed, data);
  paired(
      state, [&] { benchmark::DoNotOptimize(qv::crypto::verify_signature(key, data, signature)); },
      [&] {
        benchmark::DoNotOptimize(
            crypto_sign_verify_detached(signature.data(), data.data(), data.size(), key.data()));
      });
}

// A key pair's seed, which keeps its expanded secret key, against libsodium's signing with
// the secret key already expanded.
void Sign(benchmark::State& state) {
  auto data = buffer_of(state);
  const qv::crypto::SigningSeed seed(std::array<std::uint8_t, 32>{7});
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key;
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> expanded;
  crypto_sign_seed_keypair(public_key.data(), expanded.data(), seed.data());
  qv::Sig64 signature;
  paired(
      state, [&] { benchmark::DoNotOptimize(qv::crypto::ed25519_sign(seed, data)); },
      [&] {
        crypto_sign_detached(signature.data(), nullptr, data.data(), data.size(), expanded.data());
        benchmark::DoNotOptimize(signature);
      });
  sodium_memzero(expanded.data(), expanded.size());
}

void sizes(benchmark::internal::Benchmark* b) {
  for (std::int64_t size : {64, 1024, 16 * 1024, 1024 * 1024}) b->Arg(size);
  b->UseManualTime();
}

}  // namespace

BENCHMARK(LabelledMac)->Apply(sizes);
constexpr qv::Digest32 (*kSha256OfParts)(std::span<const qv::ByteView>) = qv::crypto::sha256_of_parts;
constexpr qv::Digest64 (*kSha512OfParts)(std::span<const qv::ByteView>) = qv::crypto::sha512_of_parts;
BENCHMARK(MultiPart<kSha256OfParts, crypto_hash_sha256, 32>)->Name("MultiPartSha256")->Apply(sizes);
BENCHMARK(MultiPart<kSha512OfParts, crypto_hash_sha512, 64>)->Name("MultiPartSha512")->Apply(sizes);
BENCHMARK(Seal)->Apply(sizes);
BENCHMARK(Verify)->Arg(64)->Arg(1024)->UseManualTime();
BENCHMARK(Sign)->Arg(64)->Arg(1024)->UseManualTime();

namespace {

qv::protocol::IdentityPublic random_identity(qv::SeededRandom& rng) {
  qv::protocol::IdentityPublic out;
  rng.fill(out.verifying);
  rng.fill(out.dh);
  return out;
}

// Each iteration a new peer against our own address and key, as at every first contact.
void SafetyNumberOfANewPeer(benchmark::State& state) {
  qv::SeededRandom rng(2);
  const qv::protocol::IdentityAddress own{qv::protocol::RealmId::public_realm(), qv::Uuid::random()};
  const auto own_key = random_identity(rng);
  for (auto _ : state) {
    const qv::protocol::IdentityAddress peer{qv::protocol::RealmId::public_realm(), qv::Uuid::random()};
    benchmark::DoNotOptimize(qv::protocol::safety_number(own, own_key, peer, random_identity(rng)));
  }
}
BENCHMARK(SafetyNumberOfANewPeer)->Unit(benchmark::kMillisecond);

// Our public key of an X25519 secret (edwards25519's table of base multiples, mapped to u)
// against libsodium's X25519 call with the base point, whose ladder runs whole here: a ratio
// below 1 is what the table saves.
void X25519Public(benchmark::State& state) {
  qv::SecretKey32 secret;
  qv::system_random().fill(secret.mut());
  qv::Key32 bare{};
  qv::bench::against_floor(
      state, 64, [&] { benchmark::DoNotOptimize(qv::crypto::x25519_public(secret)); },
      [&] { benchmark::DoNotOptimize(crypto_scalarmult_curve25519_base(bare.data(), secret.data())); });
}
BENCHMARK(X25519Public)->UseManualTime();

// A thousand keys made together, as a commit to a thousand members makes its seals' keys: one
// inversion in all, against the ladder a thousand times. Times are per thousand keys.
void X25519PublicBatched(benchmark::State& state) {
  constexpr std::size_t kKeys = 1000;
  std::vector<qv::SecretKey32> secrets(kKeys);
  for (auto& secret : secrets) qv::system_random().fill(secret.mut());
  qv::Key32 bare{};
  qv::bench::against_floor(
      state, 1,
      [&] {
        qv::crypto::X25519PublicBatch batch(kKeys);
        for (std::size_t i = 0; i < kKeys; ++i) batch.set(i, secrets[i]);
        benchmark::DoNotOptimize(batch.finish());
      },
      [&] {
        for (const auto& secret : secrets) benchmark::DoNotOptimize(crypto_scalarmult_curve25519_base(bare.data(), secret.data()));
      });
}
BENCHMARK(X25519PublicBatched)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same pair again: the number shown in another place of the same first contact.
void SafetyNumberShownAgain(benchmark::State& state) {
  qv::SeededRandom rng(3);
  const qv::protocol::IdentityAddress own{qv::protocol::RealmId::public_realm(), qv::Uuid::random()};
  const qv::protocol::IdentityAddress peer{qv::protocol::RealmId::public_realm(), qv::Uuid::random()};
  const auto own_key = random_identity(rng);
  const auto peer_key = random_identity(rng);
  for (auto _ : state) benchmark::DoNotOptimize(qv::protocol::safety_number(own, own_key, peer, peer_key));
}
BENCHMARK(SafetyNumberShownAgain)->Unit(benchmark::kMicrosecond);

}  // namespace
