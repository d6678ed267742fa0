// Commits with a path in groups of 10, 100 and 1,000 members, made by one member and
// processed by another, against the bare HPKE seal that each path node costs at least once;
// and the storage of a 1,000-member group: its size and its serialisation. Commits run their
// seals one by one and, beside, on a pool.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "qv/crypto/hpke.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/esecuzione/spread.hpp"
#include "qv/mls/mls_group.hpp"

namespace {

using namespace qv;
using namespace qv::mls;

// Only the low eight bits of n are kept, so 1 and 257 give the same credential. In the larger
// groups it is the key drawn for each member, not the credential, that differs every time.
Credential credential_of(std::uint32_t n) { return BasicCredential{Bytes{'m', static_cast<std::uint8_t>(n)}}; }

// The creator and one member who joined, in a group grown to `size` members by Adds, after
// one commit of the creator that set its path.
struct Fixture {
  // Declared before the two keys because members are initialised in order and both keys draw from
  // it. The fixed seed makes every run build the same groups.
  SeededRandom random{1};
  SecretKey32 owner_key{random.array<32>()};
  SecretKey32 member_key{random.array<32>()};
  std::optional<MlsGroup> owner;
  std::optional<MlsGroup> member;

  // The size counts the owner and the member: for 10, the loop makes eight more packages, for i
  // from 2 to 9. Results are dereferenced unchecked, so every step of the setup has to succeed.
  explicit Fixture(std::uint32_t size) {
    owner = *MlsGroup::create(Bytes(16, 7), credential_of(0), owner_key, {}, {}, {}, random);
    std::vector<KeyPackage> packages;
    // The whole bundle is kept, not just its key package, because join needs it to open the
    // Welcome. The other members never act, so theirs are dropped.
    auto member_bundle = *make_key_package(credential_of(1), member_key, {}, random);
    packages.push_back(member_bundle.key_package);
    for (std::uint32_t i = 2; i < size; ++i) {
      const SecretKey32 key(random.array<32>());
      packages.push_back(make_key_package(credential_of(i), key, {}, random)->key_package);
    }
    // One commit adds everybody, and the owner moves to the new epoch only when the staged half is
    // merged.
    auto added = *owner->add_members(packages, std::nullopt, random);
    (void)owner->merge(std::move(added.staged));
    member = *MlsGroup::join(std::get<Welcome>(added.welcome->message), member_bundle, member_key);
    // The member must process and merge this commit too. Both then stand at the same epoch, which
    // lets the member process the commits that the owner makes later.
    auto first = *owner->update_own_leaf(random);
    (void)owner->merge(std::move(first.staged));
    auto processed = *member->process(first.commit);
    (void)member->merge(std::get<StagedCommit>(std::move(processed)));
  }
};

// Each size is built once, on first use, and then shared by all the benchmarks of that size, even
// when the library calls one again to settle its iteration count. A benchmark must therefore leave
// the group as it found it: no merges, and the job runner put back.
Fixture& fixture(std::uint32_t size) {
  static std::map<std::uint32_t, std::unique_ptr<Fixture>> made;
  auto& slot = made[size];
  if (!slot) slot = std::make_unique<Fixture>(size);
  return *slot;
}

// Mean time of one seal over 200 rounds, with a 32-byte plaintext and a key pair made before the
// clock starts.
double bare_hpke_seal_seconds() {
  SeededRandom random{2};
  const auto pair = crypto::hpke::generate_key_pair(random).value();
  const Bytes secret(32, 1);
  constexpr int kRounds = 200;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) {
    benchmark::DoNotOptimize(crypto::hpke::seal_base(crypto::hpke::AeadId::Aes128Gcm, pair.public_key, {}, {}, secret, random));
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kRounds;
}

using Clock = std::chrono::steady_clock;

// How many bare HPKE seals one operation costs, from the time the loop spent on it.
void report_ratio(benchmark::State& state, Clock::duration spent) {
  // Measured once per process, so all the ratios share one denominator. The caller has already
  // computed its time by then, so this first measurement does not count in it.
  static const double bare = bare_hpke_seal_seconds();
  if (state.iterations() == 0) return;
  const auto per_operation = std::chrono::duration<double>(spent).count() / static_cast<double>(state.iterations());
  // With 20 ms per operation and 0.1 ms per bare seal, the counter reads 200.
  state.counters["x_bare_hpke_seal"] = per_operation / bare;
}

void BM_BareHpkeSeal(benchmark::State& state) {
  SeededRandom random{3};
  const auto pair = crypto::hpke::generate_key_pair(random).value();
  const Bytes secret(32, 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(crypto::hpke::seal_base(crypto::hpke::AeadId::Aes128Gcm, pair.public_key, {}, {}, secret, random));
  }
}
BENCHMARK(BM_BareHpkeSeal);

void BM_CommitWithPath(benchmark::State& state) {
  auto& f = fixture(static_cast<std::uint32_t>(state.range(0)));
  std::size_t bytes = 0;
  const auto start = Clock::now();
  for (auto _ : state) {
    // The staged commit is dropped without a merge, so each iteration starts from the same epoch
    // and repeats the same work.
    auto result = f.owner->update_own_leaf(f.random);
    // The encoding falls inside the timed loop, so it counts in both the time and the ratio; the
    // pool benchmark does not encode.
    bytes = tls::encode(result->commit)->size();
    benchmark::DoNotOptimize(result);
  }
  report_ratio(state, Clock::now() - start);
  state.counters["commit_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CommitWithPath)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// The same commits with their seals to the copath spread over a pool of the machine's cores.
class PoolJobs final : public JobRunner {
 public:
  void run(std::size_t count, const std::function<void(std::size_t)>& job) override {
    esecuzione::run_spread(pool_, kHelpers, count, job);
  }

 private:
  // Eight cores give seven helpers. hardware_concurrency may return 0, and the floor of 2 then
  // still leaves one helper instead of letting the unsigned subtraction wrap.
  static inline const std::size_t kHelpers = std::max(2u, std::thread::hardware_concurrency()) - 1;
  esecuzione::WorkerPool pool_{"morvane-mls", kHelpers};
};

void BM_CommitWithPathOnThePool(benchmark::State& state) {
  // Static, so the threads start once, before the clock, and outlive every use the owner makes of
  // them.
  static PoolJobs jobs;
  auto& f = fixture(static_cast<std::uint32_t>(state.range(0)));
  f.owner->use_jobs(jobs);
  const auto start = Clock::now();
  for (auto _ : state) {
    auto result = f.owner->update_own_leaf(f.random);
    benchmark::DoNotOptimize(result);
  }
  report_ratio(state, Clock::now() - start);
  // The owner is shared through the fixture: without this, later commits on the same group would
  // still run on the pool.
  f.owner->use_jobs(sequential_jobs());
}
BENCHMARK(BM_CommitWithPathOnThePool)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_ProcessCommitWithPath(benchmark::State& state) {
  auto& f = fixture(static_cast<std::uint32_t>(state.range(0)));
  // Made once, outside the timing. The loop never merges what it processes, so the member stays at
  // the epoch the commit was made for and can take it again.
  const auto commit = f.owner->update_own_leaf(f.random)->commit;
  const auto start = Clock::now();
  for (auto _ : state) {
    auto processed = f.member->process(commit);
    if (!processed) state.SkipWithError(processed.error().text().c_str());
    benchmark::DoNotOptimize(processed);
  }
  report_ratio(state, Clock::now() - start);
}
BENCHMARK(BM_ProcessCommitWithPath)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_SerialiseStorage1000(benchmark::State& state) {
  auto& f = fixture(1000);
  Storage storage;
  std::size_t bytes = 0;
  // Both steps are timed: writing the group into the storage and turning the storage into bytes.
  // The storage itself is reused between iterations.
  for (auto _ : state) {
    (void)f.member->save(storage);
    auto serialised = storage.serialize();
    bytes = serialised->size();
    benchmark::DoNotOptimize(serialised);
  }
  state.counters["storage_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SerialiseStorage1000)->Unit(benchmark::kMillisecond);

void BM_RestoreStorage1000(benchmark::State& state) {
  auto& f = fixture(1000);
  Storage storage;
  (void)f.member->save(storage);
  const auto serialised = *storage.serialize();
  for (auto _ : state) {
    // Each iteration parses the bytes into a new storage, so the time covers the parsing as well
    // as the group's load.
    Storage restored(*Storage::deserialize(serialised));
    auto group = MlsGroup::load(restored, f.member->group_id());
    if (!group) state.SkipWithError(group.error().text().c_str());
    benchmark::DoNotOptimize(group);
  }
  state.counters["storage_bytes"] = static_cast<double>(serialised.size());
}
BENCHMARK(BM_RestoreStorage1000)->Unit(benchmark::kMillisecond);

}  // namespace
