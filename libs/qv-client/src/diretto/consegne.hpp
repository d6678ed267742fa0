#pragma once
// Direct delivery's own state, under the direct-delivery lock (the lock of `StatoDiretto`): the
// streams and the rows held back or sent on them, what each stream has read of its handshake,
// what the carrier told of itself and of the devices it heard nearby. Lock order: this lock
// first, then the store lock, then the small mutexes beside it (seen digests, delivered uids,
// keys attached, the session's sends in flight); the store lock is never held when this one is
// taken. The registry of the exchanges being served (diretto/in_servizio.hpp) comes before it.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "diretto/connessioni.hpp"
#include "diretto/frame_sigillati.hpp"
#include "diretto/stretta_di_mano.hpp"
#include "qv/client/diretto/consegna_diretta.hpp"
#include "qv/client/diretto/vettore.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/porte.hpp"
#include "qv/protocol/servizio/uscita.hpp"

namespace qv::client {

inline constexpr std::size_t kVisteDirette = 4'096;
inline constexpr std::size_t kUidConsegnati = 2'048;
inline constexpr std::uint32_t kTentativiDiretti = 2;
// How old a peer's verified device list may be for it to take part: a device revoked since is
// served no longer than this.
inline constexpr std::uint64_t kElencoFrescoConSessione = 600'000;
inline constexpr std::uint64_t kElencoFrescoSenzaSessione = 259'200'000;
// The stored time of a list verified again unchanged is rewritten at most this often.
inline constexpr std::uint64_t kRiscritturaDellElenco = 3'599'999;

// What a stream has read of its opening: our hello until the peer's arrives, then the keys.
struct AperturaDelFlusso {
  RuoloDiretto ruolo = RuoloDiretto::Chiama;
  std::optional<MioSaluto> mio;
  Bytes saluto_altrui;
  Digest32 trascrizione{};
  std::optional<LetturaDiretta> lettura;
  // The device dialled, when we dialled.
  std::optional<IdentitaDiretta> atteso;
};

// What a stream's peer delivered and is not answered yet, taken one at a time in arrival order
// by the stream's task while `in_corso`; the work after each write runs in `seguiti`, in order.
struct ArriviDelFlusso {
  IdentitaDiretta da;
  std::deque<protocol::FrameDiretto::Consegna> coda;
  bool in_corso = false;
  std::shared_ptr<SeguitiDiretti> seguiti;
};

struct ConsegneDirette {
  TavolaDiretta tavola;
  std::map<std::uint64_t, AperturaDelFlusso> aperture;
  std::map<std::uint64_t, ArriviDelFlusso> arrivi;
  // The outbox entry of each row in `tavola.in_volo`, as it would go to the service.
  std::map<std::int64_t, protocol::Uscita> voci;
  std::map<std::int64_t, std::uint32_t> tentativi;
  std::set<std::int64_t> restituite;
  std::map<std::string, VicinoSentito> vicini;
  StatoDelVettore vettore;
  std::optional<bool> acceso;
  std::uint64_t prossimo_conn = 1;
  bool giro_in_corso = false;
  std::shared_ptr<const AscoltoDiretto> ascolto;
};

ConsegneDirette& deliveries_of(StatoDiretto& stato);
// While a carrier runs, "passa dal server" bars every direct stream and hands out no proximity key.
bool relay_bars_direct(Engine& engine, const ConsegneDirette& consegne);
// Takes the direct-delivery lock for a moment: never with it held.
void raise_event(Engine& engine, EventoDaSollevare evento);

}  // namespace qv::client
