#pragma once
// The cell every thread shares for the one-to-one call: whichever thread holds an input locks
// it, steps the reducer with the input and the time, carries out the effects through the host
// and unlocks. No thread belongs to a call; late answers (timers, ICE servers, the device
// query) come back through a weak reference, so none keeps the cell alive.
//
// Lock order: the cell's lock, then (one at a time, inside host operations, a flush or the
// router's work before a step) the connection table's lock and the host's own locks. Nothing
// takes the cell's lock while holding one of those, and no host operation steps the cell it was
// called from.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "chiamate/ambiente.hpp"
#include "qv/chiamata/riduttore/effetti.hpp"
#include "qv/chiamata/riduttore/eventi.hpp"
#include "qv/chiamata/riduttore/stato.hpp"
#include "qv/chiamata/riservatezza/riservatezza.hpp"
#include "qv/esecuzione/orologio.hpp"

namespace qv::desktop::chiamate {

// The connections of the current call, shared by both cells; held back actions leave when
// the release gate opens.
struct TabellaDelleConnessioni {
  std::mutex lock;
  chiamata::RiservatezzaDelleConnessioni connessioni;  // under lock
};

// The call as a step finds it or leaves it, for the router's work around the step.
struct FaseDellaChiamata {
  bool in_corso = false;  // a call is under way
  bool cancello = false;  // its release gate
};

// The router's work on an input before its step, under the cell's lock: false keeps the input
// from the reducer.
using PrimaDelPasso = std::function<bool(FaseDellaChiamata fase, chiamata::EventoDellaChiamata& evento)>;

// How a cell arms a timer: `scadenza` is called once the delay has passed, never from within the
// call that armed it, since it steps the cell.
using Temporizzatore = std::function<void(esecuzione::Durata ritardo, std::function<void()> scadenza)>;

// Each timer on a thread of its own, which waits out its delay by `dormi`; a timer whose thread
// cannot start never fires, and the call goes on with its other inputs.
Temporizzatore timers_on_threads(std::function<void(esecuzione::Durata)> dormi, const char* nome_del_filo);

class CellaDellaChiamata {
 public:
  // `dormi` is how a timer thread waits out its delay.
  static std::shared_ptr<CellaDellaChiamata> create(std::unique_ptr<AmbienteDellaChiamata> host,
                                                    std::function<void(esecuzione::Durata)> dormi);
  static std::shared_ptr<CellaDellaChiamata> create(std::unique_ptr<AmbienteDellaChiamata> host,
                                                    Temporizzatore temporizzatore);
  // Once: a cell that has its table keeps it. Until then batches go to the host as they are.
  void attach_table(std::shared_ptr<TabellaDelleConnessioni> tabella);

  friend void step_one_to_one_call(CellaDellaChiamata& cella, chiamata::EventoDellaChiamata evento);
  friend std::optional<FaseDellaChiamata> step_routed_call(CellaDellaChiamata& cella,
                                                           chiamata::EventoDellaChiamata evento,
                                                           const PrimaDelPasso& prima);
  friend bool call_in_progress(CellaDellaChiamata& cella);
  friend chiamata::CallView call_view_for_ui(CellaDellaChiamata& cella);
  friend std::optional<std::string> call_peer_of(CellaDellaChiamata& cella);
  friend void call_flush_actions(CellaDellaChiamata& cella);
// The release gate of the call as it stands.
bool call_release_gate(CellaDellaChiamata& cella);
  friend bool call_release_gate(CellaDellaChiamata& cella);

 private:
  CellaDellaChiamata(std::unique_ptr<AmbienteDellaChiamata> host, Temporizzatore temporizzatore)
      : host_(std::move(host)), temporizzatore_(std::move(temporizzatore)) {}

  FaseDellaChiamata fase() const;
  void step(chiamata::EventoDellaChiamata evento);
  void flush(std::vector<chiamata::AzioneMedia> lotto, bool cancello);
  void arm_timer(std::uint64_t id, std::uint64_t ms);
  void carry_out(chiamata::EffettoDellaChiamata effetto);
  void file_the_call(const std::string& chiave_invio, chiamata::EsitoChiamata esito, std::uint32_t secondi);

  std::unique_ptr<AmbienteDellaChiamata> host_;
  Temporizzatore temporizzatore_;
  std::weak_ptr<CellaDellaChiamata> me_;
  std::mutex lock_;
  chiamata::StatoDellaChiamata stato_;  // under lock_
  // The call the step under way began with. Assigned member by member, so that its texts keep
  // their room from one step to the next.
  struct Inizio {
    chiamata::DatiDellaChiamata dati;
    bool ho_chiamato = false;
  };
  Inizio inizio_;  // under lock_
  // The effects of the step under way; emptied after each, its room kept.
  std::vector<chiamata::EffettoDellaChiamata> effetti_;  // under lock_
  std::once_flag tabella_messa_;
  std::shared_ptr<TabellaDelleConnessioni> tabella_;  // set once, then only read
};

// Held actions leave the table only when the call is active or was answered here.
bool release_gate(const chiamata::StatoDellaChiamata& stato);

void step_one_to_one_call(CellaDellaChiamata& cella, chiamata::EventoDellaChiamata evento);
// One input of the router, in a single hold of the cell: `prima` sees the call as the step finds
// it, and the call as the step left it comes back; none when `prima` kept the input back.
std::optional<FaseDellaChiamata> step_routed_call(CellaDellaChiamata& cella, chiamata::EventoDellaChiamata evento,
                                                  const PrimaDelPasso& prima);
// A late answer for a cell that is gone is dropped.
void step_call_if_alive(const std::weak_ptr<CellaDellaChiamata>& cella, chiamata::EventoDellaChiamata evento);
bool call_in_progress(CellaDellaChiamata& cella);
chiamata::CallView call_view_for_ui(CellaDellaChiamata& cella);
std::optional<std::string> call_peer_of(CellaDellaChiamata& cella);
void call_flush_actions(CellaDellaChiamata& cella);

// The one-to-one cell as the call-signal thread and the call windows reach it, filled once the
// cell exists.
class CellaDellaMaglia;

struct RiferimentoChiamata {
  std::mutex lock;
  std::weak_ptr<CellaDellaChiamata> cella;  // under lock
  std::weak_ptr<CellaDellaMaglia> maglia;   // under lock
};

// For the call-window thread: a window that could not be built or shown hangs the call up, as
// the user would, after logging why: the group call while one is under way, else the
// one-to-one call.
std::function<void(std::string)> hang_up_on_window_failure(std::shared_ptr<RiferimentoChiamata> riferimento,
                                                           std::function<void(std::string)> log_line);

}  // namespace qv::desktop::chiamate
