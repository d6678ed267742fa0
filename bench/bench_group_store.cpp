// The group tables: the duplicate test of an incoming group message, which opens and reads up
// to 500 stored rows when the message is new.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "qv/protocol/json.hpp"
#include "qv/store/messaggi_di_gruppo.hpp"
#include "qv/store/meta.hpp"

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
  static constexpr auto fields = std::tuple{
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

void BM_GroupIncomingUidSeen500(benchmark::State& state) {
  Key32 k;
  k.fill(7);
  auto store = must(store_open_in_memory(SecretKey32(k)));
  for (int i = 0; i < 500; ++i) {
    Ricevuto m{fmt::format("membro{}", i % 7), fmt::format("uid-{:04}", i), std::string(120, 'x')};
    must(group_message_insert(store, {"gruppo", false, protocol::json::to_json(m), 1000 + i, "ricevuto"}));
  }
  for (auto _ : state) {
    // A new message: every one of the 500 rows is opened and compared.
    benchmark::DoNotOptimize(must(group_incoming_uid_seen<RicevutoCodec>(store, "gruppo", "membro1", "uid-nuovo")));
  }
}
BENCHMARK(BM_GroupIncomingUidSeen500)->Unit(benchmark::kMicrosecond);

}  // namespace
