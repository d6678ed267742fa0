#pragma once
// The direct streams this device keeps with nearby devices, the rows held back or in flight
// on them, and one tick of their upkeep: handshakes, idle and silent streams and unanswered
// deliveries timed out, heartbeats, closed streams kept two seconds before they are
// forgotten. The tick only decides; the caller, under the same lock, hands back the rows it
// names and then, with no lock held, tells the carrier and pushes the streams it lists.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "diretto/frame_sigillati.hpp"
#include "diretto/stretta_di_mano.hpp"

namespace qv::client {

inline constexpr std::uint64_t kCadenzaDiretta = 250;
inline constexpr std::uint64_t kStrettaBreve = 2'000;
inline constexpr std::uint64_t kStrettaLunga = 5'000;
inline constexpr std::uint64_t kSilenzioDiretto = 60'000;
inline constexpr std::uint64_t kQuieteDiretta = 30'000;
inline constexpr std::uint64_t kBattitoDiretto = 20'000;
inline constexpr std::uint64_t kOblioDiretto = 2'000;
inline constexpr std::uint64_t kPeriodoDiAnnuncio = 180'000;
inline constexpr std::uint64_t kControlloDellaChiave = 60'001;
inline constexpr std::size_t kConsegneInAttesa = 32;

// Where a stream stands: the clear hellos, the greetings, then open.
enum class FaseDiretta : std::uint8_t { Saluti, Ciao, Aperta };

struct ConnessioneDiretta {
  std::uint64_t conn = 0;
  FaseDiretta fase = FaseDiretta::Saluti;
  std::optional<IdentitaDiretta> remota;
  // While the peer is unknown: 5 s for the handshake instead of 2 s.
  bool stretta_lunga = false;
  InvioDiretto invio;
  std::optional<std::uint64_t> chiusura_notata_ms;
  std::optional<std::uint64_t> chiudi_entro_ms;
  std::uint64_t creata_ms = 0;
  std::uint64_t ultima_ricevuta_ms = 0;
  std::uint64_t ultima_consegna_ms = 0;
  // Delivery number to outbox row, awaiting its receipt.
  std::map<std::uint64_t, std::int64_t> in_attesa;
  std::uint64_t prossima_consegna = 0;
  // Deliveries received whose processing has not ended.
  std::uint32_t in_arrivo = 0;

  bool aperta() const { return fase == FaseDiretta::Aperta && !invio.chiusa; }
};

// An outbox row that direct delivery holds: held back for a stream, or sent on one. A row
// sent on a stream since forgotten keeps its deadline and no stream.
struct InVoloDiretto {
  bool via_connessione = false;
  std::optional<std::uint64_t> conn;
  std::uint64_t scadenza_ms = 0;
};

struct TavolaDiretta {
  std::map<std::uint64_t, ConnessioneDiretta> connessioni;
  std::map<std::int64_t, InVoloDiretto> in_volo;
  std::uint64_t ultima_spinta_ms = 0;
  std::uint64_t ultimo_periodo = 0;
  std::uint64_t ultimo_controllo_chiave_ms = 0;
};

struct GiroDiretto {
  // "diretto_chiudi", in this order; a stream appears once when closed, once when forgotten.
  std::vector<std::uint64_t> da_chiudere;
  // "diretto_da_scrivere": a heartbeat was queued.
  std::vector<std::uint64_t> da_scrivere;
  std::vector<std::uint64_t> da_spingere;
  // Rows for the service's road, in the order they fell back.
  std::vector<std::int64_t> da_restituire;
  bool annuncia = false;
  bool controlla_la_chiave = false;
};

// `annunci`: whether this device has announcement entries.
GiroDiretto upkeep_tick(TavolaDiretta& tavola, std::uint64_t now_ms, bool in_primo_piano, bool annunci);

}  // namespace qv::client
