// The group tables: the duplicate test of an incoming group message, which opens and reads up
// to 500 stored rows when the message is new, and the whole clear of a group conversation of
// 10,000 messages (delete, key rotation, re-sealing of what remains).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "qv/protocol/json.hpp"
#include "qv/store/gruppi/messaggi_di_gruppo.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/base/svuotamento.hpp"

namespace {

using namespace qv;
using namespace qv::store;

struct Ricevuto {
  std::string sender;
  std::string uid;
  std::string body;
};

}  // namespace

template <>
struct qv::protocol::json::Record<Ricevuto> {
  static constexpr std::string_view expecting = "struct Ricevuto";
  static constexpr auto fields = Fields{
      field("sender", &Ricevuto::sender),
      field("uid", &Ricevuto::uid),
      field("body", &Ricevuto::body),
  };
};

namespace {

// Only what the duplicate test reads is real; the rest never runs here.
struct RicevutoCodec {
  using Record = Ricevuto;
  static Result<Record> parse(std::string_view text) {
    auto out = protocol::json::from_json<Record>(text);
    if (!out) return std::unexpected(StoreError::serialization(out.error().text()));
    return std::move(*out);
  }
  static Result<std::string> encode(const Record& r) { return protocol::json::to_json(r); }
  static std::string_view uid(const Record& r) { return r.uid; }
  static std::string_view sender(const Record& r) { return r.sender; }
  static std::string_view body(const Record& r) { return r.body; }
  static bool deleted(const Record&) { return false; }
  static Record blank(const Record& r) { return {r.sender, r.uid, {}}; }
  static std::vector<std::string> attachment_ids(const Record&) { return {}; }
};

template <typename T>
T must(Result<T> r) {
  if (!r) std::abort();
  return std::move(*r);
}

Store bench_store() {
  Key32 k;
  k.fill(7);
  return must(store_open_in_memory(SecretKey32(k)));
}

void fill_group(Store& store, int messages) {
  auto filled = in_write_transaction(store, [&](Store& s) -> Result<void> {
    for (int i = 0; i < messages; ++i) {
      Ricevuto m{fmt::format("membro{}", i % 7), fmt::format("uid-{:05}", i), std::string(120, 'x')};
      QV_TRY_VOID(group_message_insert(s, {"gruppo", false, protocol::json::to_json(m), 1000 + i, "ricevuto"}));
    }
    return {};
  });
  if (!filled) std::abort();
}

void BM_GroupIncomingUidSeen500(benchmark::State& state) {
  auto store = bench_store();
  fill_group(store, 500);
  for (auto _ : state) {
    // A new message: every one of the 500 rows is opened and compared.
    benchmark::DoNotOptimize(must(group_incoming_uid_seen<RicevutoCodec>(store, "gruppo", "membro1", "uid-nuovo")));
  }
}
BENCHMARK(BM_GroupIncomingUidSeen500)->Unit(benchmark::kMicrosecond);

void BM_GroupClearWhole10000(benchmark::State& state) {
  auto store = bench_store();
  for (auto _ : state) {
    state.PauseTiming();
    fill_group(store, 10'000);
    state.ResumeTiming();
    benchmark::DoNotOptimize(must(group_clear_until_tx<RicevutoCodec>(store, "gruppo", std::nullopt)));
  }
}
BENCHMARK(BM_GroupClearWhole10000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
