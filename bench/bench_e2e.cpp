// Two clients, each a process with its own store folder, talking through the test service's
// program on loopback: the latency of one message, from the send call to the receiver's event;
// the same for the first message to a new contact (its key fetch, transparency checks and the
// session's opening inside), against a later message after the same idle time; and messages per
// second one way, with the sends queued without waiting, sent as the client's line command sends
// them and as the window does. The parts have benchmarks of their own
// (bench-invio, bench-servizio, bench-ricezione, bench-message_store).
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

// How long both programs lie idle before a first message to a new contact: its start-up
// (prekeys made and sent, sessions with its own devices, the service's handshakes) would
// otherwise run beside the message, on its threads and the service's.
constexpr auto kQuiete = std::chrono::milliseconds(300);

// A later message after the same idle time as a first one, so that the two rows differ only in
// the message being the first. After a pause every step starts slower than in the row above, which
// sends back to back: the caches are cold and each thread's wake costs more. On a shared virtual
// machine the whole message takes about twice as long.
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
// (its statements prepared, its store's pages read, its code run for the first time).
void BM_PrimoMessaggioAUnNuovoContatto(benchmark::State& state) {
  auto& p = palco();
  const bool gia_in_uso = state.range(0) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string utente = "nuovo" + std::to_string(++p.numero);
    p.servizio.crea_account(utente);
    Guidato nuovo{p.servizio, p.cartella.path / utente};
    nuovo.collega(p.servizio, utente);
    if (gia_in_uso) {
      p.b.fai("scrivi " + utente + " benvenuto");
      if (!nuovo.evento("ricevuto", {"corpo=benvenuto"})) state.SkipWithError("il messaggio di Bruno non e' arrivato");
    }
    // A contact's program has been up a while when a first message comes.
    std::this_thread::sleep_for(kQuiete);
    state.ResumeTiming();
    p.a.fai("scrivi " + utente + " piacere");
    if (!nuovo.evento("ricevuto", {"corpo=piacere"})) state.SkipWithError("primo messaggio non arrivato");
    state.PauseTiming();
    nuovo.chiudi();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PrimoMessaggioAUnNuovoContatto)
    ->ArgName("gia_in_uso")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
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
