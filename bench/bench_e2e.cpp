// Two clients, each a process with its own store folder, talking through the test service's
// program on loopback: the latency of one message, from the send call to the receiver's event;
// the same after an idle time; the first message to a new contact against a later one, both
// back to back; and messages per second one way, with the sends queued without waiting, sent as
// the client's line command sends them and as the window does. The parts have benchmarks of their
// own (bench-invio, bench-servizio, bench-ricezione, bench-message_store).
//
// Inside the first message: at the sender, the bundles by name and then the log's consistency
// with the tree they were served from, the reply's checks and the sessions opened beside that
// request, each device's on a thread of its own; at the receiver, the handshake's agreement worked
// out outside the store while the sender's log history and device list are asked for and checked
// beside it (the history's proofs and the account chain while the list is on its way, then the key
// checks), all decided before the message is written. When their session starts, both programs
// work out their own half of the safety number and prepare the store's statements a first delivery
// runs, so the new contact's message neither waits for our half nor has its statements compiled on
// its way; the new contact's half starts once the log has proved its key.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

#include "qv/test/temporary_folder.hpp"
#include "scena.hpp"

namespace {

using qv::e2e::Guidato;
using qv::e2e::ServizioAvviato;

struct Palco {
  // First, so that it goes after every process that uses it.
  qv::test::TemporaryFolder cartella;
  ServizioAvviato servizio{cartella.path / "servizio", false};
  std::string anna = servizio.crea_account("anna");
  std::string bruno = servizio.crea_account("bruno");
  Guidato a{servizio, cartella.path / "a"};
  Guidato b{servizio, cartella.path / "b"};
  std::size_t numero = 0;
  // The rows written into anna's chat with bruno before the sends.
  std::size_t storia = 0;

  Palco() {
    a.collega(servizio, "anna");
    b.collega(servizio, "bruno");
    a.fai("scrivi bruno ciao");
    b.evento("ricevuto", {"corpo=ciao"});
  }
};

Palco& palco() {
  static Palco p;
  return p;
}

void BM_LatenzaDiUnMessaggio(benchmark::State& state) {
  auto& p = palco();
  for (auto _ : state) {
    const std::size_t da = p.b.processo().righe();
    p.a.fai("scrivi bruno latenza-" + std::to_string(++p.numero));
    if (!p.b.evento("ricevuto", {}, da)) state.SkipWithError("messaggio non arrivato");
  }
}
BENCHMARK(BM_LatenzaDiUnMessaggio)->Unit(benchmark::kMillisecond)->UseRealTime();

// How long a new contact's program is given for its start-up before the first message to it.
constexpr auto kQuiete = std::chrono::milliseconds(300);

// A later message after that idle time. After a pause every step starts slower than in the row
// above, which sends back to back: the caches are cold and each thread's wake costs more. On a
// shared virtual machine the whole message takes about twice as long, which is why the first
// message below is set against a later one with no pause before either.
void BM_LatenzaDopoLaQuiete(benchmark::State& state) {
  auto& p = palco();
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_for(kQuiete);
    const std::size_t da = p.b.processo().righe();
    state.ResumeTiming();
    p.a.fai("scrivi bruno dopo-la-quiete-" + std::to_string(++p.numero));
    if (!p.b.evento("ricevuto", {}, da)) state.SkipWithError("messaggio non arrivato");
  }
}
BENCHMARK(BM_LatenzaDopoLaQuiete)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// Each round a new account with a linked client, outside the timing; Anna writes to it by name.
// With `gia_in_uso` the new contact's program has already had a message from Bruno, as a program
// in use has: the row then measures what a new contact costs, not a program's first delivery ever
// (its statements prepared, its store's pages read, its code run for the first time); without it
// the row holds that first delivery ever as well.
//
// The first message is set against a later message to Bruno sent just before it, back to back.
// Once the new program's start-up has settled, both receivers of the timed pair are woken from
// that idle time, untimed, each as a program in use would have been: the new contact's program
// writes to Bruno (a send: it takes no delivery and opens no session as a receiver) and Anna to
// Bruno; in use, Bruno then writes to the new contact once more. The later message and the first
// one are then timed one after the other, so that the wake from idle belongs to neither row.
// "ratio" is the first over the later.
void BM_PrimoMessaggioAUnNuovoContatto(benchmark::State& state) {
  using Orologio = std::chrono::steady_clock;
  auto& p = palco();
  const bool gia_in_uso = state.range(0) != 0;
  double primo_s = 0;
  double dopo_s = 0;
  auto manda = [&](Guidato& a, const std::string& chi, Guidato& b, const std::string& testo) {
    const std::size_t da = b.processo().righe();
    a.fai("scrivi " + chi + " " + testo);
    if (!b.evento("ricevuto", {"corpo=" + testo}, da)) state.SkipWithError((testo + " non arrivato").c_str());
  };
  for (auto _ : state) {
    const std::string utente = "nuovo" + std::to_string(++p.numero);
    p.servizio.crea_account(utente);
    Guidato nuovo{p.servizio, p.cartella.path / utente};
    nuovo.collega(p.servizio, utente);
    if (gia_in_uso) manda(p.b, utente, nuovo, "benvenuto");
    // Its start-up (prekeys made and sent, sessions with its own devices, the service's
    // handshakes) would otherwise run beside the message, on its threads and the service's.
    std::this_thread::sleep_for(kQuiete);
    manda(nuovo, "bruno", p.b, "desta-" + std::to_string(p.numero));
    manda(p.a, "bruno", p.b, "sveglia-" + std::to_string(p.numero));
    if (gia_in_uso) manda(p.b, utente, nuovo, "ancora");
    const auto t0 = Orologio::now();
    manda(p.a, "bruno", p.b, "dopo-" + std::to_string(p.numero));
    const auto t1 = Orologio::now();
    manda(p.a, utente, nuovo, "piacere");
    const auto t2 = Orologio::now();
    const double primo = std::chrono::duration<double>(t2 - t1).count();
    primo_s += primo;
    dopo_s += std::chrono::duration<double>(t1 - t0).count();
    state.SetIterationTime(primo);
    nuovo.chiudi();
  }
  const auto giri = static_cast<double>(state.iterations());
  state.counters["first_ms"] = primo_s / giri * 1e3;
  state.counters["later_ms"] = dopo_s / giri * 1e3;
  state.counters["ratio"] = primo_s / dopo_s;
  state.SetLabel("goal: ratio <= 2");
}
BENCHMARK(BM_PrimoMessaggioAUnNuovoContatto)
    ->ArgName("gia_in_uso")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);

// The sender's chat first holds the history given, written straight into its store: a send's
// cost stays the same however long the history is. `comando` is the client's send: "scrivi"
// answers once the text is out, "accoda" as the window sends, once its row is queued, the
// engine's send worker taking the rows out in order.
void messaggi_al_secondo(benchmark::State& state, const std::string& comando) {
  auto& p = palco();
  const auto storia = static_cast<std::size_t>(state.range(0));
  if (storia > p.storia) {
    p.a.fai("semina-chat " + p.bruno + " " + std::to_string(storia - p.storia));
    p.storia = storia;
  }
  constexpr std::size_t kPerGiro = 100;
  for (auto _ : state) {
    const std::size_t da = p.b.processo().righe();
    for (std::size_t i = 0; i < kPerGiro; ++i) {
      p.a.processo().scrivi(comando + " bruno flusso-" + std::to_string(++p.numero));
    }
    if (p.b.conta("ricevuto", "corpo=flusso-", kPerGiro, da) < kPerGiro) state.SkipWithError("messaggi persi");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPerGiro));
  state.SetLabel("goal: >= 300 items/s, the same with the history");
}

// An empty chat and one of 100,000 rows.
void con_e_senza_storia(benchmark::internal::Benchmark* b) {
  b->ArgName("storia")->Arg(0)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
}

void BM_MessaggiAlSecondo(benchmark::State& state) { messaggi_al_secondo(state, "scrivi"); }
void BM_MessaggiAccodatiAlSecondo(benchmark::State& state) { messaggi_al_secondo(state, "accoda"); }
BENCHMARK(BM_MessaggiAlSecondo)->Apply(con_e_senza_storia);
BENCHMARK(BM_MessaggiAccodatiAlSecondo)->Apply(con_e_senza_storia);

}  // namespace
