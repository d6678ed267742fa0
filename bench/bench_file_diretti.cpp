// A 64 MiB attachment served and fetched over a direct file channel on loopback: the holder
// reading its sealed copy piece by piece, the saver asking for every piece, opening each one
// and writing it at its place, against the bare usrsctp and OpenSSL DTLS pair moving the
// sealed copy's bytes in 61,440-byte messages, in the same run, each in a child process of its
// own. Ours is timed from the saver's channel open to its last piece written; the copy's flush
// to disk, which the pair has no counterpart of, is left out.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "canali_in_coppia.hpp"
#include "coppia_nuda.hpp"
#include "diretto/pezzi.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/messaggi/flusso.hpp"
#include "qv/test/temporary_folder.hpp"

namespace {

using namespace qv;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kAllegato = 64u << 20;
constexpr std::string_view kId = "allegato-diretto";

// The holder's sealed copy in its media folder, sealed once for every run.
struct Copia {
  qv::test::TemporaryFolder folder;
  client::MediaStore chi_ha = client::media_store_new(folder.path / "ha");
  protocol::AttachmentRef ref;
  // Made once the copy is written.
  std::optional<client::PianoDeiPezzi> piano;
};

const Copia& copia() {
  static std::unique_ptr<Copia> made;
  if (made) return *made;
  made = std::make_unique<Copia>();
  Bytes dati(kAllegato);
  for (std::size_t i = 0; i < dati.size(); ++i) dati[i] = static_cast<std::uint8_t>(i * 7 + i / 4093);
  auto sealer = protocol::stream_seal_start(kId, "f.bin", "application/octet-stream", dati.size());
  if (!sealer) std::abort();
  auto& ref = made->ref;
  ref.id = std::string(kId);
  ref.key = to_hex(sealer->key().view());
  ref.size = dati.size();
  ref.filename = "f.bin";
  ref.mime = "application/octet-stream";
  ref.pezzo = protocol::kStreamChunkSize;
  auto scritti = protocol::stream_seal_write(*sealer, dati);
  auto ultimi = protocol::stream_seal_finish(std::move(*sealer));
  if (!scritti || !ultimi) std::abort();
  ref.plaintext_digest = ultimi->plaintext_digest;
  std::uint64_t offset = 0;
  for (const auto* parte : {&*scritti, &ultimi->chunks}) {
    for (const auto& chunk : *parte) {
      if (!client::write_media_at(made->chi_ha, kId, offset, chunk)) std::abort();
      offset += chunk.size();
    }
  }
  made->piano = client::piece_plan_of(ref, *ref.pezzo);
  if (!made->piano || made->piano->sigillato != offset) std::abort();
  return *made;
}

// The holder serves on a thread of its own, as it does for a contact's offer; the saver, which
// offers the channel, fetches every piece on this one, then says goodbye.
std::optional<double> ours(const Copia& c) {
  const client::ImpostazioniFileDiretti impostazioni;
  const auto orologio = esecuzione::orologio_di_sistema();
  const client::MediaStore chi_salva = client::media_store_new(c.folder.path / ("salva-" + std::to_string(::getpid())));
  auto capi = bench::paired_channels();
  if (!capi) return std::nullopt;
  auto& [salva, ha] = *capi;
  std::atomic<bool> servito{false};
  std::thread servente([&] {
    (void)client::serve_pieces(ha, c.chi_ha, kId, *c.piano, impostazioni, std::nullopt, *orologio);
    servito = true;
  });
  const auto limite = Clock::now() + std::chrono::minutes(2);
  while (!salva.open_now() && !salva.finished() && Clock::now() < limite) salva.pump_channel();
  std::deque<std::uint64_t> tutti;
  for (std::uint64_t i = 0; i < c.piano->pezzi; ++i) tutti.push_back(i);
  client::ConteggioPezzi conteggio;
  const auto inizio = Clock::now();
  const auto esito = client::download_missing_pieces(salva, chi_salva, kId, *c.piano, std::move(tutti), impostazioni,
                                                     conteggio);
  const auto fine = Clock::now();
  (void)salva.send_on_channel(client::exchange_end());
  while (!servito) salva.pump_channel();
  servente.join();
  salva.close();
  const bool intero = esito == client::EsitoScaricamento::completo && conteggio.ricevuti == c.piano->pezzi &&
                      client::media_file_len(chi_salva, kId) == c.piano->sigillato;
  std::error_code ignored;
  std::filesystem::remove_all(*chi_salva.cartella, ignored);
  if (!intero) return std::nullopt;
  return std::chrono::duration<double>(fine - inizio).count();
}

void BM_FileDiretto64MiB(benchmark::State& state) {
  const auto& c = copia();
  bench::against_bare_pair(state, [&c] { return ours(c); }, c.piano->sigillato);
  state.SetLabel("goal: ratio <= 1.5");
}
BENCHMARK(BM_FileDiretto64MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
