// The test service on loopback: its start-up, and the requests per second it answers over TLS
// on one kept connection and with a connection per request, against its handler alone.
#include <benchmark/benchmark.h>

#include "qv/servizio/cliente.hpp"
#include "qv/servizio/servizio.hpp"

namespace {

using qv::servizio::Richiesta;
using qv::servizio::Servizio;

void BM_Avvio(benchmark::State& state) {
  for (auto _ : state) {
    Servizio servizio;
    benchmark::DoNotOptimize(servizio.porta());
  }
}
BENCHMARK(BM_Avvio)->Unit(benchmark::kMillisecond);

// The floor: the health handler without transport.
void BM_SoloGestore(benchmark::State& state) {
  qv::servizio::Stato stato;
  const Richiesta richiesta{"GET", "/v1/health", "", {}, ""};
  for (auto _ : state) benchmark::DoNotOptimize(stato.gestisci(richiesta));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SoloGestore);

void richieste(benchmark::State& state, bool tieni_aperta) {
  Servizio servizio;
  qv::servizio::prova::Cliente cliente(servizio.ca_pem(), servizio.porta(), tieni_aperta);
  for (auto _ : state) {
    const auto r = cliente.chiedi("GET", "/v1/health");
    if (r.stato != 200) state.SkipWithError("risposta inattesa");
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_RichiesteSuUnaConnessione(benchmark::State& state) { richieste(state, true); }
BENCHMARK(BM_RichiesteSuUnaConnessione)->UseRealTime();

void BM_RichiesteConConnessioneNuova(benchmark::State& state) { richieste(state, false); }
BENCHMARK(BM_RichiesteConConnessioneNuova)->UseRealTime();

}  // namespace
