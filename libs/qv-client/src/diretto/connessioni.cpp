/*
 * Works out, for one instant, what the table's rows and streams have come to, and lists the
 * outcome for the caller to carry out. Overdue rows come first, then each stream's timers, then
 * the forgetting of streams closed long enough. In that order a stream closed over an overdue row
 * starts its forgetting span in the same tick. The table is changed in place, so the caller must
 * hold its lock throughout.
 */
#include "diretto/connessioni.hpp"

#include <algorithm>

#include "qv/client/satura.hpp"

namespace qv::client {
namespace {

using protocol::FrameDiretto;
using protocol::PercheBasta;

// Once: a second deadline on a stream already closed does not announce it again.
void close_stream(ConnessioneDiretta& c, GiroDiretto& giro) {
  if (c.invio.chiusa) return;
  c.invio.chiusa = true;
  giro.da_chiudere.push_back(c.conn);
}

// Has to come before close_stream: aperta() is false once the stream is closed, and the goodbye
// would be skipped.
void say_basta(ConnessioneDiretta& c, PercheBasta perche, std::uint64_t now_ms) {
  if (c.aperta()) (void)write_direct_frame(c.invio, {FrameDiretto::Basta{perche}}, now_ms);
}

void fall_due_deliveries(TavolaDiretta& tavola, std::uint64_t now_ms, GiroDiretto& giro) {
  for (const auto& [riga, volo] : tavola.in_volo) {
    if (volo.scadenza_ms > now_ms) continue;
    if (volo.conn) {
      if (auto found = tavola.connessioni.find(*volo.conn); found != tavola.connessioni.end()) {
        ConnessioneDiretta& c = found->second;
        // Taken out here so that forget_stream does not hand the same row back a second time.
        std::erase_if(c.in_attesa, [riga](const auto& pending) { return pending.second == riga; });
        say_basta(c, PercheBasta::Protocollo, now_ms);
        close_stream(c, giro);
      }
    }
    // The entry stays in in_volo: until the caller takes it out, the next tick lists the row
    // again.
    giro.da_restituire.push_back(riga);
  }
}

// One stream's timers; true when it is to be forgotten. A tick reads the clock before it takes
// the streams' lock, and a stream opened or heard from in between carries a later time: its spans
// stop at zero, or it would look long silent.
bool watch_stream(ConnessioneDiretta& c, std::uint64_t now_ms, bool spinta, bool in_primo_piano, GiroDiretto& giro) {
  if (c.invio.chiusa) {
    if (!c.chiusura_notata_ms) {
      // The span runs from the first tick that sees the stream closed: noted at 10000, it is
      // forgotten by the first tick at 12000 or later.
      c.chiusura_notata_ms = now_ms;
      return false;
    }
    return saturating_sub(now_ms, *c.chiusura_notata_ms) >= kOblioDiretto;
  }
  if (c.chiudi_entro_ms && now_ms >= *c.chiudi_entro_ms) {
    close_stream(c, giro);
    return false;
  }
  if (c.fase != FaseDiretta::Aperta) {
    // The short limit holds only while no peer is known and no long handshake was granted: at 2000
    // ms the stream still lives, at 2001 it is closed.
    const std::uint64_t limit = !c.remota && !c.stretta_lunga ? kStrettaBreve : kStrettaLunga;
    if (saturating_sub(now_ms, c.creata_ms) > limit) close_stream(c, giro);
    return false;
  }
  if (spinta && c.in_attesa.size() < kConsegneInAttesa) giro.da_spingere.push_back(c.conn);
  if (saturating_sub(now_ms, c.ultima_ricevuta_ms) > kSilenzioDiretto) {
    close_stream(c, giro);
  } else if (c.in_attesa.empty() && c.in_arrivo == 0 && !in_primo_piano) {
    say_basta(c, PercheBasta::Fondo, now_ms);
    close_stream(c, giro);
  } else if (c.in_attesa.empty() && c.in_arrivo == 0 && saturating_sub(now_ms, c.ultima_consegna_ms) > kQuieteDiretta) {
    say_basta(c, PercheBasta::Quiete, now_ms);
    close_stream(c, giro);
  } else if (saturating_sub(now_ms, c.invio.ultimo_frame_ms) > kBattitoDiretto &&
             !write_direct_frame(c.invio, {FrameDiretto::Battito{}}, now_ms)) {
    giro.da_scrivere.push_back(c.conn);
  }
  return false;
}

void forget_stream(TavolaDiretta& tavola, std::uint64_t conn, GiroDiretto& giro) {
  const auto found = tavola.connessioni.find(conn);
  for (const auto& [n, riga] : found->second.in_attesa) giro.da_restituire.push_back(riga);
  tavola.connessioni.erase(found);
  for (auto& [riga, volo] : tavola.in_volo) {
    if (volo.conn == conn) volo.conn.reset();
  }
  giro.da_chiudere.push_back(conn);
}

}  // namespace

GiroDiretto upkeep_tick(TavolaDiretta& tavola, std::uint64_t now_ms, bool in_primo_piano, bool annunci) {
  GiroDiretto giro;
  fall_due_deliveries(tavola, now_ms, giro);
  const bool spinta = saturating_sub(now_ms, tavola.ultima_spinta_ms) > 999;
  if (spinta) tavola.ultima_spinta_ms = now_ms;
  // Gathered first and forgotten after the loop: erasing the current entry inside it would
  // invalidate the iterator.
  std::vector<std::uint64_t> da_dimenticare;
  for (auto& [conn, c] : tavola.connessioni) {
    if (watch_stream(c, now_ms, spinta, in_primo_piano, giro)) da_dimenticare.push_back(conn);
  }
  for (const std::uint64_t conn : da_dimenticare) forget_stream(tavola, conn, giro);
  const std::uint64_t periodo = now_ms / kPeriodoDiAnnuncio;
  // The period is marked only when announcing is possible, so entries that appear midway are
  // announced at the next tick. 540500 falls in period 3, and 720000 opens period 4.
  if (periodo != tavola.ultimo_periodo && annunci) {
    tavola.ultimo_periodo = periodo;
    giro.annuncia = true;
  }
  if (saturating_sub(now_ms, tavola.ultimo_controllo_chiave_ms) >= kControlloDellaChiave) {
    tavola.ultimo_controllo_chiave_ms = now_ms;
    giro.controlla_la_chiave = true;
  }
  return giro;
}

}  // namespace qv::client
