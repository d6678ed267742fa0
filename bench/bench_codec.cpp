// The record codec on a 1 MiB frame whose body is a byte array: parse and write throughput
// next to a plain scan of the same text, the allocations one parse makes, and the writer next
// to nlohmann-json's dump of the same document.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>

#include <nlohmann/json.hpp>

#include "floor.hpp"
#include "qv/crypto/random.hpp"
#include "qv/protocol/json.hpp"

namespace {

// Measures JSON parsing and writing of large frames, with replaced global allocation functions
// feeding this counter. make_frame produces the data, and the text functions serialise it once and
// cache it for later runs. parse_text and write_frame time a scan of the text first, then read the
// counter around their loops, and report turns the differences into per-operation figures. The
// Record and Tagged specialisations tell the codec how each type maps to JSON.
std::atomic<std::size_t> allocations{0};

}  // namespace

// The counting operator new hands out malloc'd memory, so free is its matching release;
// GCC cannot see that once the two are inlined into one caller.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  // Counts calls from the whole process, whichever code makes them, so readers take a difference
  // around the code of interest. Relaxed order is enough for a plain tally.
  allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would look like exhaustion; asking for one byte avoids a
  // false bad_alloc.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace json = qv::protocol::json;

namespace {

struct Blob {
  qv::Uuid id;
  std::uint64_t at_ms = 0;
  qv::Bytes body;
};

struct Ack {
  std::uint64_t seq = 0;
};
// A frame tagged inside the object: its body goes through the buffered value.
using Frame = std::variant<Blob, Ack>;

struct HexBlob {
  qv::Uuid id;
  std::uint64_t at_ms = 0;
  qv::Bytes body;
};

}  // namespace

namespace qv::protocol::json {
template <>
struct Record<Blob> {
  static constexpr std::string_view expecting = "struct Blob";
  static constexpr auto fields = Fields{
      field("id", &Blob::id), field("at_ms", &Blob::at_ms), field("body", &Blob::body)};
};
template <>
struct Record<Ack> {
  static constexpr std::string_view expecting = "struct variant Frame::Ack";
  static constexpr auto fields = Fields{field("seq", &Ack::seq)};
};
template <>
struct Tagged<Frame> {
  static constexpr std::string_view tag_key = "type";
  static constexpr std::string_view expecting = "internally tagged enum Frame";
  // Listed in the order of Frame's alternatives, deliver for Blob and ack for Ack; keep the two in
  // step.
  static constexpr std::array<std::string_view, 2> tags = {"deliver", "ack"};
};
template <>
struct Record<HexBlob> {
  static constexpr std::string_view expecting = "struct HexBlob";
  // Differs from Blob's record only in with<HexBytes>, which makes the body a hex string instead
  // of an array of numbers.
  static constexpr auto fields = Fields{
      field("id", &HexBlob::id), field("at_ms", &HexBlob::at_ms), field("body", &HexBlob::body, with<HexBytes>)};
};
}  // namespace qv::protocol::json

namespace {

constexpr std::size_t kFrame = 1 << 20;

// A body of random bytes whose JSON text is about 1 MiB.
template <class T>
T make_frame(std::size_t bytes_per_char_x100) {
  // The fixed seed gives the same id and body in every run, so results stay comparable.
  qv::SeededRandom rng(1);
  T frame;
  frame.id = qv::Uuid::random(rng);
  frame.at_ms = 1'700'000'000'000;
  // The argument is the text characters per body byte, times 100. A random byte averages 2.57
  // digits plus a comma, hence 357 and 293,718 bytes for the number array; hex takes two
  // characters, hence 200 and 524,288 bytes.
  frame.body = rng.bytes(kFrame * 100 / bytes_per_char_x100);
  return frame;
}

const std::string& number_text() {
  static const std::string text = json::to_json(make_frame<Blob>(357));
  return text;
}

const std::string& hex_text() {
  static const std::string text = json::to_json(make_frame<HexBlob>(200));
  return text;
}

// The floor: one pass over the bytes that looks at every one.
std::size_t scan(const std::string& text) {
  std::size_t commas = 0;
  // Adding the comparison result avoids a branch for each character, and the returned count makes
  // the pass depend on every byte.
  for (char c : text) commas += c == ',';
  return commas;
}

double scan_seconds(const std::string& text) {
  // Averages twenty passes to steady the figure; callers run this before their benchmark loop,
  // outside its timing.
  constexpr int rounds = 20;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) benchmark::DoNotOptimize(scan(text));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

void report(benchmark::State& state, const std::string& text, std::size_t allocs, double floor) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["allocs_per_op"] = static_cast<double>(allocs) / static_cast<double>(state.iterations());
  // The rate flag divides by the measured time and the invert flag flips the result, leaving time
  // per iteration over scan time. With a 0.5 ms scan, 100 iterations and 0.2 s measured, 0.05 /
  // 0.2 = 0.25 inverts to 4, four scans per operation.
  state.counters["x_scan"] = benchmark::Counter(floor * static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Scan(benchmark::State& state) {
  const auto& text = number_text();
  for (auto _ : state) benchmark::DoNotOptimize(scan(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

template <class T>
void parse_text(benchmark::State& state, const std::string& text) {
  double floor = scan_seconds(text);
  // Read after the text exists and the scan is done, so their allocations are left out.
  std::size_t before = allocations.load();
  for (auto _ : state) {
    auto frame = json::from_json<T>(text);
    if (!frame) state.SkipWithError(frame.error().text().c_str());
    benchmark::DoNotOptimize(frame);
  }
  // The counter is read as an argument, before report makes allocations of its own for the
  // counters.
  report(state, text, allocations.load() - before, floor);
}

void BM_ParseText(benchmark::State& state) { parse_text<Blob>(state, number_text()); }
void BM_ParseTextHex(benchmark::State& state) { parse_text<HexBlob>(state, hex_text()); }

const std::string& tagged_text() {
  // Wrapping the Blob in Frame selects the Tagged form, which adds the type key; a bare Blob would
  // give the same text as number_text.
  static const std::string text = json::to_json(Frame{make_frame<Blob>(357)});
  return text;
}

void BM_ParseTagged(benchmark::State& state) { parse_text<Frame>(state, tagged_text()); }

void BM_ParseBuffered(benchmark::State& state) {
  const auto& text = number_text();
  double floor = scan_seconds(text);
  std::size_t before = allocations.load();
  for (auto _ : state) {
    // Parses in two steps, first to a generic value and then to the Blob, so its difference from
    // BM_ParseText shows the cost of the intermediate value.
    auto held = json::parse_value(text, json::ValueForm::Buffered);
    auto frame = json::from_value<Blob>(*held, json::ValueForm::Buffered);
    if (!frame) state.SkipWithError(frame.error().text().c_str());
    benchmark::DoNotOptimize(frame);
  }
  report(state, text, allocations.load() - before, floor);
}

template <class T>
void write_frame(benchmark::State& state, const std::string& text) {
  // The frame is recovered from the text before counting starts, so the loop covers writing alone.
  const T frame = *json::from_json<T>(text);
  double floor = scan_seconds(text);
  std::size_t before = allocations.load();
  for (auto _ : state) benchmark::DoNotOptimize(json::to_json(frame));
  report(state, text, allocations.load() - before, floor);
}

void BM_Write(benchmark::State& state) { write_frame<Blob>(state, number_text()); }
void BM_WriteHex(benchmark::State& state) { write_frame<HexBlob>(state, hex_text()); }

void BM_WriteAgainstNlohmann(benchmark::State& state) {
  const auto frame = *json::from_json<Blob>(number_text());
  // ordered_json keeps insertion order, matching the field order in Record<Blob>; the default
  // nlohmann object would sort the keys and put at_ms first. Building the document here leaves
  // only dump in the floor.
  const nlohmann::ordered_json document = {{"id", frame.id.text()}, {"at_ms", frame.at_ms}, {"body", frame.body}};
  // The ratio means something only if both writers produce identical bytes, so this is checked
  // before timing.
  if (document.dump() != json::to_json(frame)) state.SkipWithError("the two texts differ");
  qv::bench::against_floor(
      state, 1, [&] { benchmark::DoNotOptimize(json::to_json(frame)); },
      [&] { benchmark::DoNotOptimize(document.dump()); });
}

BENCHMARK(BM_Scan);
BENCHMARK(BM_ParseText);
BENCHMARK(BM_ParseTextHex);
BENCHMARK(BM_ParseTagged);
BENCHMARK(BM_ParseBuffered);
BENCHMARK(BM_Write);
BENCHMARK(BM_WriteHex);
BENCHMARK(BM_WriteAgainstNlohmann)->UseManualTime();

}  // namespace
