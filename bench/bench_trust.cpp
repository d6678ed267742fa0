// Costs of the trust checks next to the bare hashing they are made of.
#include <benchmark/benchmark.h>

#include "qv/crypto/hash.hpp"
#include "qv/protocol/fiducia/kt.hpp"
#include "qv/protocol/fiducia/safety_number.hpp"

namespace {

using namespace qv;
using namespace qv::protocol;

IdentityPublic identity(std::uint8_t n) {
  IdentityPublic out;
  out.verifying.fill(n);
  out.dh.fill(static_cast<std::uint8_t>(n + 1));
  return out;
}

const IdentityAddress kA{RealmId::public_realm(), *Uuid::parse("00000000-0000-4000-8000-000000000001")};
const IdentityAddress kB{RealmId::public_realm(), *Uuid::parse("00000000-0000-4000-8000-000000000002")};

void SafetyNumber(benchmark::State& state) {
  const auto a = identity(1);
  const auto b = identity(3);
  for (auto _ : state) benchmark::DoNotOptimize(safety_number(kA, a, kB, b));
}
BENCHMARK(SafetyNumber);

// The same 10,400 multi-part hashes of 32 + 64 bytes, without the digit work.
void BareHashesOfASafetyNumber(benchmark::State& state) {
  std::array<std::uint8_t, 64> k{};
  for (auto _ : state) {
    Digest32 h{};
    for (int i = 0; i < 10'400; ++i) h = crypto::sha256_of_parts({h, k});
    benchmark::DoNotOptimize(h);
  }
}
BENCHMARK(BareHashesOfASafetyNumber);

// An inclusion proof in a log of a million entries (20 path elements).
void InclusionProofCheck(benchmark::State& state) {
  LogEntry entry;
  entry.label = {KtLabel::Aci{kA.aci}};
  InclusionProof proof{123'456, 1u << 20, std::vector<Digest32>(20)};
  const Digest32 root{};
  for (auto _ : state) benchmark::DoNotOptimize(verify_inclusion_proof(proof, entry, root));
}
BENCHMARK(InclusionProofCheck);

void BareNodeHashesOfAProof(benchmark::State& state) {
  std::array<std::uint8_t, 65> node{};
  for (auto _ : state) {
    Digest32 h{};
    for (int i = 0; i < 21; ++i) {
      h = crypto::sha256(node);
      node[1] = h[0];
    }
    benchmark::DoNotOptimize(h);
  }
}
BENCHMARK(BareNodeHashesOfAProof);

}  // namespace
