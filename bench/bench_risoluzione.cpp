// Resolving a contact with 1, 5 and 20 devices against the test service on loopback: the
// requests and the time of one resolution that opens a session with every device, against the
// bare checked fetch of the same bundles that it cannot do without.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>

#include "prova_chiavi.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/protocol/uno_a_uno/pqxdh.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/account/sessions.hpp"
#include "qv/trasporto/api/prechiavi.hpp"

namespace {

using namespace qv;
using namespace qv::client;
using servizio::prova::AccountDiProva;

struct Banco {
  explicit Banco(std::size_t dispositivi) : pari("pari", dispositivi) {
    {
      auto store = t.engine().store.lock();
      if (!store::identity_save(*store, noi.indirizzo, noi.nome_utente, noi.dispositivi.front().firma,
                                servizio::prova::seme_casuale())) {
        std::abort();
      }
      identita = *store::identity_load(*store);
    }
    pari.registra(t.servizio.stato());
    for (const auto& d : pari.dispositivi) {
      auto richiesta = trasporto::build_key_upload(d.firma, pari.indirizzo, d.id, {}, {});
      richiesta.signed_prekey = protocol::make_signed_prekey(system_random(), 1, pari.indirizzo, d.id, d.firma).prekey;
      richiesta.kem_last_resort =
          protocol::make_kem_prekey(system_random(), 4294967295u, pari.indirizzo, d.id, d.firma).prekey;
      if (!t.corri(trasporto::upload_prekeys(*t.engine().net, richiesta))) std::abort();
    }
  }

  // The next resolution finds no session, as for a contact met for the first time.
  void dimentica_le_sessioni() {
    auto store = t.engine().store.lock();
    for (const auto& d : pari.dispositivi) (void)store::session_delete(*store, pari.indirizzo, d.id);
  }
  std::size_t richieste() { return t.servizio.stato().controlli().viste().size(); }

  client::test::ClientColServizio t;
  AccountDiProva noi{"noi"};
  AccountDiProva pari;
  store::Identity identita;
};

void BM_Risoluzione(benchmark::State& state) {
  Banco banco(static_cast<std::size_t>(state.range(0)));
  std::size_t richieste = 0;
  for (auto _ : state) {
    state.PauseTiming();
    banco.dimentica_le_sessioni();
    const std::size_t prima = banco.richieste();
    state.ResumeTiming();
    auto risolto = banco.t.corri(resolve_peer_keys(banco.t.engine(), PeerRef::username("pari"), {},
                                                   banco.noi.indirizzo, banco.identita, std::nullopt, true));
    if (!risolto || risolto->initial_messages.size() != banco.pari.dispositivi.size()) {
      state.SkipWithError("risoluzione non riuscita");
      return;
    }
    richieste += banco.richieste() - prima;
  }
  state.counters["richieste"] = benchmark::Counter(static_cast<double>(richieste), benchmark::Counter::kAvgIterations);
  state.counters["dispositivi"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_Risoluzione)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the checked fetch of the bundles by name, with no session opened and nothing stored.
void BM_SoloIPacchetti(benchmark::State& state) {
  Banco banco(static_cast<std::size_t>(state.range(0)));
  auto& engine = banco.t.engine();
  std::size_t richieste = 0;
  for (auto _ : state) {
    const std::size_t prima = banco.richieste();
    auto r = banco.t.corri(trasporto::fetch_key_bundles(std::nullopt, *engine.net, engine.config.auditor_keys, "pari",
                                                        std::nullopt, auditor_quorum(engine)));
    if (!r) {
      state.SkipWithError("pacchetti non avuti");
      return;
    }
    richieste += banco.richieste() - prima;
  }
  state.counters["richieste"] = benchmark::Counter(static_cast<double>(richieste), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SoloIPacchetti)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
