// An engine event on its way to the window: the time from its push into the engine's ring to
// the pump's JSON hook, p50 and p99 over 1,000 events pushed one at a time, each after the one
// before has arrived, beside its floor: the same hand-over between two threads on a bare mutex
// and condition variable, and beside the pump that polls every 100 ms, as it did before the ring
// could wake it (poll_p50_us, poll_p99_us, over 100 events).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "nucleo/client.hpp"
#include "nucleo/pompa.hpp"
#include "qv/client/eventi/eventi.hpp"
#include "qv/esecuzione/orologio.hpp"

namespace {

using namespace qv;
using namespace qv::desktop;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kEventi = 1000;
// The poll's latency is tens of milliseconds an event: fewer events tell it as well.
constexpr std::size_t kEventiSondati = 100;

// The engine's side of the pump, without an engine: the ring and its wait.
class ClientDelBanco final : public Client {
 public:
  explicit ClientDelBanco(bool attende) : attende_(attende) {}
  client::EventRing anello;
  std::vector<client::ClientEvent> drain_events() override { return anello.drain(); }
  // Without the wait the pump falls back to its poll, as it ran before the ring could wake it.
  bool wait_for_events(std::chrono::nanoseconds quanto, const std::atomic<bool>& fermo) override {
    if (!attende_) return false;
    anello.wait_for_event(quanto, fermo);
    return true;
  }
  void wake_event_waiters() override { anello.wake(); }

 private:
  bool attende_;
};

// Arrivals, counted as they come, for the pushing thread to wait on.
struct Arrivi {
  std::mutex m;
  std::condition_variable cv;
  std::size_t quanti = 0;
  Clock::time_point ultimo;

  void segna() {
    std::lock_guard lock(m);
    ultimo = Clock::now();
    ++quanti;
    cv.notify_all();
  }
  // When the n-th arrival came.
  Clock::time_point attendi(std::size_t n) {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return quanti >= n; });
    return ultimo;
  }
};

std::vector<double> through_the_pump(bool attende, std::size_t eventi) {
  auto client = std::make_shared<ClientDelBanco>(attende);
  Arrivi arrivi;
  auto fermo = std::make_shared<std::atomic<bool>>(false);
  VitaDellaPompa vita{
      .client = client,
      .raw_hook = std::make_shared<const GancioGrezzo>([](std::span<const client::ClientEvent>, DiscrezioneDelLotto&) {}),
      .json_hook = std::make_shared<const GancioJson>([&](protocol::json::Value, DiscrezioneDelLotto&) { arrivi.segna(); }),
      .sweep_hook = nullptr,
      .stop_flag = fermo,
      .orologio = esecuzione::orologio_di_sistema(),
      .dormi = [](esecuzione::Durata d) { std::this_thread::sleep_for(d); },
      .log = {},
      .archivi_in_corso = nullptr,
      .restituisci = {},
  };
  std::thread pompa([&] { pompa_loop(vita); });
  std::vector<double> latenze;
  latenze.reserve(eventi);
  for (std::size_t i = 1; i <= eventi; ++i) {
    const auto spinto = Clock::now();
    client->anello.push(client::eventi::Typing{"anna", true});
    latenze.push_back(std::chrono::duration<double, std::micro>(arrivi.attendi(i) - spinto).count());
  }
  fermo->store(true);
  client->wake_event_waiters();
  pompa.join();
  return latenze;
}

std::vector<double> bare_hand_over() {
  std::mutex m;
  std::condition_variable cv;
  std::deque<int> coda;
  bool fermo = false;
  Arrivi arrivi;
  std::thread lettore([&] {
    std::unique_lock lock(m);
    for (;;) {
      cv.wait(lock, [&] { return fermo || !coda.empty(); });
      if (fermo) return;
      coda.clear();
      arrivi.segna();
    }
  });
  std::vector<double> latenze;
  latenze.reserve(kEventi);
  for (std::size_t i = 1; i <= kEventi; ++i) {
    const auto spinto = Clock::now();
    {
      std::lock_guard lock(m);
      coda.push_back(1);
    }
    cv.notify_all();
    latenze.push_back(std::chrono::duration<double, std::micro>(arrivi.attendi(i) - spinto).count());
  }
  {
    std::lock_guard lock(m);
    fermo = true;
  }
  cv.notify_all();
  lettore.join();
  return latenze;
}

double percentile(std::vector<double> valori, double p) {
  const auto at = static_cast<std::size_t>(p * static_cast<double>(valori.size() - 1));
  std::nth_element(valori.begin(), valori.begin() + static_cast<std::ptrdiff_t>(at), valori.end());
  return valori[at];
}

void BM_EventoAlGancio(benchmark::State& state) {
  std::vector<double> nostri, col_sondaggio, pavimento;
  for (auto _ : state) {
    const auto a = through_the_pump(true, kEventi);
    const auto p = through_the_pump(false, kEventiSondati);
    const auto b = bare_hand_over();
    nostri.insert(nostri.end(), a.begin(), a.end());
    col_sondaggio.insert(col_sondaggio.end(), p.begin(), p.end());
    pavimento.insert(pavimento.end(), b.begin(), b.end());
  }
  state.counters["p50_us"] = percentile(nostri, 0.50);
  state.counters["p99_us"] = percentile(nostri, 0.99);
  state.counters["poll_p50_us"] = percentile(col_sondaggio, 0.50);
  state.counters["poll_p99_us"] = percentile(col_sondaggio, 0.99);
  state.counters["floor_p50_us"] = percentile(pavimento, 0.50);
  state.counters["floor_p99_us"] = percentile(pavimento, 0.99);
  state.counters["ratio"] = percentile(nostri, 0.50) / percentile(pavimento, 0.50);
}
BENCHMARK(BM_EventoAlGancio)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
