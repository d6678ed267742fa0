// Attachment transfers over loopback TLS to the test service, in MB/s: an upload in pieces
// and a download in pieces of the same bytes, next to sealing them alone and to sending as
// many bytes over the same TLS in requests of one piece each.
#include <benchmark/benchmark.h>

#include "allegati/servizio_allegati.hpp"
#include "qv/client/allegati.hpp"
#include "qv/servizio/cliente.hpp"

namespace {

using namespace qv;
using namespace qv::client;

constexpr std::size_t kDimensione = 8u << 20;

Bytes contenuto() { return SeededRandom(3).bytes(kDimensione); }

UploadRequest richiesta(Bytes dati) {
  UploadRequest r;
  r.source = memory_source(std::move(dati));
  r.filename = "video.mp4";
  r.mime = "video/mp4";
  return r;
}

void BM_SoloSigillatura(benchmark::State& state) {
  const Bytes dati = contenuto();
  for (auto _ : state) {
    auto sigillo = protocol::stream_seal_start("id", "video.mp4", "video/mp4", dati.size());
    auto pezzi = protocol::stream_seal_write(*sigillo, dati);
    auto fine = protocol::stream_seal_finish(std::move(*sigillo));
    benchmark::DoNotOptimize(pezzi);
    benchmark::DoNotOptimize(fine);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDimensione));
}
BENCHMARK(BM_SoloSigillatura)->Unit(benchmark::kMillisecond);

// The floor: the same bytes in 1 MiB requests on one kept connection, nothing sealed.
void BM_SoloTls(benchmark::State& state) {
  servizio::Servizio servizio;
  servizio::prova::Cliente cliente(servizio.ca_pem(), servizio.porta(), true);
  const std::string pezzo(protocol::kStreamChunkSize + 16, 'x');
  for (auto _ : state) {
    for (std::size_t i = 0; i < kDimensione / protocol::kStreamChunkSize; ++i) {
      benchmark::DoNotOptimize(cliente.chiedi("POST", "/prova/nessuna", pezzo));
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDimensione));
}
BENCHMARK(BM_SoloTls)->Unit(benchmark::kMillisecond)->UseRealTime();

using Banco = client::test::AllegatiSulServizio;

void BM_Caricamento(benchmark::State& state) {
  Banco b;
  const Bytes dati = contenuto();
  for (auto _ : state) {
    auto caricato = b.corri(upload_attachment(b.ctx, richiesta(dati)));
    if (!caricato) state.SkipWithError("caricamento non riuscito");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDimensione));
}
BENCHMARK(BM_Caricamento)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Scaricamento(benchmark::State& state) {
  Banco b;
  auto caricato = b.corri(upload_attachment(b.ctx, richiesta(contenuto())));
  if (!caricato) {
    state.SkipWithError("caricamento non riuscito");
    return;
  }
  for (auto _ : state) {
    // Every piece from the service, none from the local copy.
    remove_media_file(b.media, caricato->ref.id);
    auto opener = attachment_piece_reader(caricato->ref);
    auto esito = b.corri(download_attachment(b.ctx, caricato->ref, std::move(*opener),
                                             [](ByteView) -> std::expected<void, std::string> { return {}; }));
    if (!esito) state.SkipWithError("scaricamento non riuscito");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDimensione));
}
BENCHMARK(BM_Scaricamento)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
