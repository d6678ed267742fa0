// Reading a service frame that carries a 1 MiB envelope, and writing a send frame of the same
// size, next to a plain scan of the same text. "allocs" counts the heap allocations of one
// parse: the envelope's bytes are held as one byte vector, not one value per byte.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "qv/protocol/servizio/frames.hpp"

namespace {

std::atomic<std::size_t> g_allocations{0};

}  // namespace

// The replacements pair malloc with free, which the compiler's check takes for new with free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace qv;
using namespace qv::protocol;

Envelope big_envelope(std::size_t size) {
  Envelope e;
  e.version = 2;
  e.realm_id = RealmId::public_realm();
  e.policy = {"PUBLIC", 0, {}};
  e.franking.n_f = std::array<std::uint8_t, 32>{};
  e.payload.ciphertext.resize(size);
  for (std::size_t i = 0; i < size; ++i) e.payload.ciphertext[i] = static_cast<std::uint8_t>(i * 131);
  return e;
}

ClientFrame::Send send_frame(std::size_t size) {
  ClientFrame::Send s;
  s.client_id = "c1";
  s.to_device = *Uuid::parse("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee");
  s.to.aci = s.to_device;
  s.envelope = big_envelope(size);
  return s;
}

std::string deliver_text(std::size_t size) {
  // The deliver frame carries the same members as a send frame, under its own names.
  std::string send = client_frame_to_json({send_frame(size)});
  std::string head = R"({"type":"send","client_id":"c1","to":)";
  std::string out = R"({"type":"deliver","message_id":"m1","from":)" + send.substr(head.size());
  out.replace(out.find(R"("to_device")"), 11, R"("from_device")");
  out.insert(out.size() - 1, R"(,"received_at_ms":1)");
  return out;
}

void BM_ParseServerFrame(benchmark::State& state) {
  const std::string text = deliver_text(static_cast<std::size_t>(state.range(0)));
  std::size_t allocations = 0;
  for (auto _ : state) {
    const std::size_t before = g_allocations.load(std::memory_order_relaxed);
    auto frame = parse_server_frame(text);
    allocations = g_allocations.load(std::memory_order_relaxed) - before;
    if (!frame) state.SkipWithError(frame.error().text().c_str());
    benchmark::DoNotOptimize(frame);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["allocs"] = static_cast<double>(allocations);
  state.counters["text_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParseServerFrame)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_WriteSendFrame(benchmark::State& state) {
  const ClientFrame frame{send_frame(static_cast<std::size_t>(state.range(0)))};
  std::size_t written = 0;
  for (auto _ : state) {
    auto text = client_frame_to_json(frame);
    written = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * written));
}
BENCHMARK(BM_WriteSendFrame)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// The floor: one pass over the same text that looks at every character.
void BM_ScanFrameText(benchmark::State& state) {
  const std::string text = deliver_text(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto commas = std::count(text.begin(), text.end(), ',');
    benchmark::DoNotOptimize(commas);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ScanFrameText)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
