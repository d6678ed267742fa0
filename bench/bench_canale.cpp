// A direct file's channel moving 64 MiB on loopback in 61,440-byte messages, against the bare
// usrsctp and OpenSSL DTLS pair moving the same bytes in the same messages, in the same run,
// each transfer in a child process of its own. Each side is timed from its first message sent
// to its last byte received.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "canali_in_coppia.hpp"
#include "coppia_nuda.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kTotale = 64u << 20;
constexpr std::size_t kMessaggio = qv::bench::kMessaggioNudo;

// Ours: two direct-file channels on 127.0.0.1, each pumped by a thread of its own as the holder
// and the saver pump theirs; the sender keeps the channel's buffer under the holder's high mark.
std::optional<double> ours() {
  using namespace qv;
  auto capi = bench::paired_channels();
  if (!capi) return std::nullopt;
  auto& a = capi->first;
  auto& b = capi->second;

  std::atomic<bool> arrivato{false};
  std::atomic<bool> fallito{false};
  Clock::time_point fine;
  std::thread ricevente([&] {
    std::size_t ricevuti = 0;
    const auto limite = Clock::now() + std::chrono::minutes(2);
    while (ricevuti < kTotale && !b.finished() && Clock::now() < limite) {
      b.pump_channel();
      for (const auto& m : b.inbound()) ricevuti += m.size();
      b.inbound().clear();
    }
    fine = Clock::now();
    if (ricevuti != kTotale) fallito = true;
    arrivato = true;
  });
  const Bytes dati(kMessaggio, 0x5A);
  const auto limite = Clock::now() + std::chrono::minutes(2);
  while (!a.open_now() && !a.finished() && !fallito && Clock::now() < limite) a.pump_channel();
  const auto inizio = Clock::now();
  std::size_t mandati = 0;
  while (!arrivato) {
    a.pump_channel();
    const auto sotto_la_soglia = [&] {
      return a.buffered().value_or(client::kSogliaAltaDiretta) < client::kSogliaAltaDiretta;
    };
    while (a.open_now() && mandati < kTotale && sotto_la_soglia()) {
      const auto quanti = std::min(kMessaggio, kTotale - mandati);
      if (!a.send_on_channel(ByteView(dati).first(quanti))) break;
      mandati += quanti;
    }
  }
  ricevente.join();
  if (fallito) return std::nullopt;
  return std::chrono::duration<double>(fine - inizio).count();
}

void BM_CanaleDiretto64MiB(benchmark::State& state) {
  qv::bench::against_bare_pair(state, ours, kTotale);
  state.SetLabel("goal: ratio <= 1.5");
}
BENCHMARK(BM_CanaleDiretto64MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
