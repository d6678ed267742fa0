/*
 * Moves an attachment's sealed pieces over a direct file channel, from one media store to another.
 * A plan derived from the attachment's reference fixes the number of pieces, their offsets and the
 * check each must pass. Both ends then loop: pump the channel, test the time limits, handle what
 * arrived. The receiver keeps a few requests in flight and the holder answers them in the order
 * they came, one piece at a time, which the receiver relies on to match data to requests.
 */
#include "diretto/pezzi.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "qv/client/satura.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/secret.hpp"

namespace qv::client {

namespace {

using Tempo = std::chrono::steady_clock;
// Bytes that sealing adds to each piece; offsets in the sealed file advance by `pezzo` plus this.
constexpr std::uint64_t kSigillo = 16;

// Milliseconds a transfer of `bytes` may take: the margin plus the bytes at the least speed.
std::chrono::milliseconds budget_for(std::uint64_t bytes, const ImpostazioniFileDiretti& impostazioni) {
  // The floor of 1 avoids a division by zero. At 50,000 bytes a second, 1,000,000 bytes give
  // 20,000 ms on top of the margin; saturating arithmetic and the final cap keep huge sizes from
  // wrapping into a short budget.
  const std::uint64_t speed = std::max<std::uint64_t>(impostazioni.velocita_minima, 1);
  const std::uint64_t ms = saturating_add(static_cast<std::uint64_t>(impostazioni.margine_pezzo.count()),
                                          saturating_mul(bytes, 1000) / speed);
  return std::chrono::milliseconds(std::min<std::uint64_t>(ms, kDurataMassima.count()));
}

// The piece on its way out: its bytes and the offset of the next unsent one.
struct InUscita {
  std::uint64_t indice = 0;
  Bytes dati;
  std::size_t inviati = 0;
};

}  // namespace

std::optional<PianoDeiPezzi> piece_plan_of(const protocol::AttachmentRef& ref, std::uint64_t pezzo) {
  const auto key = from_hex_fixed<32>(ref.key);
  if (!key) return std::nullopt;
  auto verifica = protocol::stream_chunk_checker(SecretKey32(*key), ref.id, ref.filename, ref.mime, ref.size, pezzo);
  if (!verifica) return std::nullopt;
  auto sigillato = protocol::stream_sealed_size(ref.size, pezzo);
  if (!sigillato) return std::nullopt;
  const std::uint64_t padded = protocol::stream_padded_size(ref.size);
  // Rounds up, and keeps at least one piece: with pieces of 1,000 bytes, a padded size of 2,500
  // gives 3,499 / 1,000 = 3.
  const std::uint64_t pezzi = std::max<std::uint64_t>(1, (padded + pezzo - 1) / pezzo);
  return PianoDeiPezzi{pezzi, pezzo, *sigillato, std::move(*verifica)};
}

std::uint64_t piece_offset(const PianoDeiPezzi& piano, std::uint64_t i) {
  return saturating_mul(i, piano.pezzo + kSigillo);
}

// The last piece may be shorter. With `pezzo` 1,000 and 2,548 sealed bytes, piece 2 starts at
// 2,032 and takes the remaining 516. An index past the plan gives 0.
std::uint64_t piece_length(const PianoDeiPezzi& piano, std::uint64_t i) {
  if (i >= piano.pezzi) return 0;
  const std::uint64_t offset = piece_offset(piano, i);
  return offset >= piano.sigillato ? 0 : std::min(piano.pezzo + kSigillo, piano.sigillato - offset);
}

FineDelServizio serve_pieces(CanaleFileDiretto& canale, const MediaStore& media, std::string_view id,
                             const PianoDeiPezzi& piano, const ImpostazioniFileDiretti& impostazioni,
                             std::optional<std::uint64_t> scade_alle_ms, const esecuzione::Orologio& orologio,
                             std::stop_token fermo) {
  const auto inizio = Tempo::now();
  auto attivita = inizio;
  std::deque<std::uint64_t> coda;
  // How often each piece was taken up for sending; a request beyond `kInviiPerPezzo` ends the
  // whole service, which bounds what one peer can make the holder send.
  std::map<std::uint64_t, unsigned> invii;
  std::optional<InUscita> in_uscita;
  while (true) {
    canale.pump_channel();
    const auto now = Tempo::now();
    if (canale.finished() || fermo.stop_requested()) return FineDelServizio::chiuso;
    if (now - inizio > kDurataMassima) return FineDelServizio::durata;
    if (now - attivita > impostazioni.silenzio_massimo) return FineDelServizio::silenzio;
    if (scade_alle_ms && orologio.unix_ms() >= *scade_alle_ms) return FineDelServizio::scaduto;
    // The limits are tested before this, so a channel that does not open still ends by silence or
    // duration.
    if (!canale.open_now()) continue;
    while (!canale.inbound().empty()) {
      const Bytes message = std::move(canale.inbound().front());
      canale.inbound().pop_front();
      attivita = now;
      const auto i = read_piece_request(message, piano.pezzi);
      if (!i) return FineDelServizio::richiesta_non_valida;
      if (coda.size() >= kRichiesteInCoda) return FineDelServizio::troppe_richieste;
      coda.push_back(*i);
    }
    while (true) {
      const auto waiting = canale.buffered();
      if (!waiting) break;
      // Sending pauses while the channel holds too much unsent data. The piece keeps its offset in
      // `in_uscita` and goes on in a later pass, so no second piece is read meanwhile.
      if (*waiting > kTroppoInUscita) break;
      if (!in_uscita) {
        if (coda.empty()) break;
        const std::uint64_t i = coda.front();
        coda.pop_front();
        if (invii[i] >= kInviiPerPezzo) return FineDelServizio::richiesto_ancora;
        ++invii[i];
        const std::uint64_t length = piece_length(piano, i);
        auto bytes = read_media_at(media, id, piece_offset(piano, i), length);
        // A short read means the store does not give the whole piece, and none of it is sent.
        if (!bytes || bytes->size() != length) return FineDelServizio::lettura;
        in_uscita = InUscita{i, std::move(*bytes), 0};
      }
      const std::size_t n = std::min(kDatiPerMessaggio, in_uscita->dati.size() - in_uscita->inviati);
      const ByteView part(in_uscita->dati.data() + in_uscita->inviati, n);
      const auto pezzo = piece_data(in_uscita->indice, static_cast<std::uint32_t>(in_uscita->inviati), part);
      if (!canale.send_on_channel(pezzo)) {
        return FineDelServizio::invio;
      }
      in_uscita->inviati += n;
      if (in_uscita->inviati == in_uscita->dati.size()) {
        // Outgoing data counts as activity once the piece's last stretch is handed over, not at
        // each stretch.
        attivita = Tempo::now();
        in_uscita.reset();
      }
    }
  }
}

// `completo` means that each requested piece arrived in full, not that each was kept: `conteggio`
// adds up those written and those that failed their check, and a failed write is in neither count.
// No piece is requested again here.
EsitoScaricamento download_missing_pieces(CanaleFileDiretto& canale, const MediaStore& media, std::string_view id,
                                          const PianoDeiPezzi& piano, std::deque<std::uint64_t> mancanti,
                                          const ImpostazioniFileDiretti& impostazioni, ConteggioPezzi& conteggio,
                                          std::stop_token fermo,
                                          const std::function<void(const ConteggioPezzi&)>& a_ogni_pezzo) {
  if (mancanti.empty()) return EsitoScaricamento::completo;
  std::uint64_t tutti = 0;
  for (const auto i : mancanti) tutti = saturating_add(tutti, piece_length(piano, i));
  const auto budget_totale = budget_for(tutti, impostazioni);
  const auto inizio = Tempo::now();
  auto ultimi_dati = inizio;
  std::optional<Tempo::time_point> totale;
  std::optional<Tempo::time_point> richiesta;
  std::deque<std::uint64_t> in_volo;
  Bytes pezzo;
  while (true) {
    canale.pump_channel();
    if (canale.finished() || fermo.stop_requested()) {
      return canale.open_now() ? EsitoScaricamento::interrotto : EsitoScaricamento::mai_aperto;
    }
    if (!canale.open_now()) {
      if (Tempo::now() - inizio > kApertura) return EsitoScaricamento::mai_aperto;
      continue;
    }
    // The total budget starts when the channel is first seen open, so time spent connecting is not
    // charged to it.
    if (!totale) totale = Tempo::now();
    while (in_volo.size() < kRichiesteInVolo && !mancanti.empty()) {
      const std::uint64_t i = mancanti.front();
      mancanti.pop_front();
      if (!canale.send_on_channel(piece_request(i))) return EsitoScaricamento::interrotto;
      in_volo.push_back(i);
    }
    // Times the piece at the head of `in_volo` and is set only while something is in flight; the
    // budget test below relies on that when it reads `in_volo.front()`.
    if (!in_volo.empty() && !richiesta) richiesta = Tempo::now();
    while (!canale.inbound().empty()) {
      const Bytes message = std::move(canale.inbound().front());
      canale.inbound().pop_front();
      if (in_volo.empty()) return EsitoScaricamento::interrotto;
      const std::uint64_t h = in_volo.front();
      const std::uint64_t length = piece_length(piano, h);
      // Data must continue the oldest request exactly where `pezzo` ends, so a stretch that is
      // repeated, skipped or out of order ends the download.
      const auto dati = read_piece_data(message, h, pezzo.size(), length);
      if (!dati) return EsitoScaricamento::interrotto;
      if (pezzo.empty()) pezzo.reserve(length);
      pezzo.insert(pezzo.end(), dati->begin(), dati->end());
      ultimi_dati = Tempo::now();
      if (pezzo.size() < length) continue;
      in_volo.pop_front();
      // The next piece's clock restarts here, because its data follows this one's; otherwise it
      // would pay for the time spent waiting behind it.
      richiesta = in_volo.empty() ? std::nullopt : std::optional(Tempo::now());
      // The piece is checked whole before it is written, so bytes that fail the check do not reach
      // the store.
      if (protocol::stream_open_chunk_at(piano.verifica, h, pezzo)) {
        if (write_media_at(media, id, piece_offset(piano, h), pezzo)) ++conteggio.ricevuti;
      } else {
        ++conteggio.rifiutati;
      }
      if (a_ogni_pezzo) a_ogni_pezzo(conteggio);
      pezzo.clear();
    }
    const auto now = Tempo::now();
    if (now - ultimi_dati > impostazioni.silenzio_massimo) return EsitoScaricamento::interrotto;
    if (totale && now - *totale > budget_totale) return EsitoScaricamento::fuori_tempo;
    if (richiesta && now - *richiesta > budget_for(piece_length(piano, in_volo.front()), impostazioni)) {
      return EsitoScaricamento::fuori_tempo;
    }
    if (in_volo.empty() && mancanti.empty()) return EsitoScaricamento::completo;
  }
}

}  // namespace qv::client
