/*
 * Runs the one-to-one call's reducer behind one lock. An event enters through
 * step_one_to_one_call, step_routed_call or step_call_if_alive; the step changes the state, then
 * carries out the resulting effects in order, as batches of media actions and calls on the host.
 * Timers and lookups come back later as new events through a weak reference, so a pending one does
 * not keep the cell alive. Once a connection table is attached, media actions pass through it
 * together with the release gate. The last function hangs up whichever call is running when its
 * window fails.
 */
#include "chiamate/cella.hpp"

#include <pthread.h>

#include <chrono>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

#include "chiamate/cella_della_maglia.hpp"
#include "qv/chiamata/riduttore/passo.hpp"

namespace qv::desktop::chiamate {

namespace effetto_cella = chiamata::effetto;

// Each timer is a detached thread that sleeps and then calls `scadenza`. Nothing here cancels one,
// so the receiver has to cope with an expiry it no longer wants. `nome_del_filo` is kept as a bare
// pointer and must outlive the timers; a string literal does.
Temporizzatore timers_on_threads(std::function<void(esecuzione::Durata)> dormi, const char* nome_del_filo) {
  return [dormi = std::move(dormi), nome_del_filo](esecuzione::Durata ritardo, std::function<void()> scadenza) {
    try {
      std::thread([dormi, nome_del_filo, ritardo, scadenza = std::move(scadenza)] {
        pthread_setname_np(pthread_self(), nome_del_filo);
        dormi(ritardo);
        scadenza();
      }).detach();
    } catch (const std::system_error&) {
      // The call goes on with its other inputs.
    }
  };
}

std::shared_ptr<CellaDellaChiamata> CellaDellaChiamata::create(std::unique_ptr<AmbienteDellaChiamata> host,
                                                               std::function<void(esecuzione::Durata)> dormi) {
  return create(std::move(host), timers_on_threads(std::move(dormi), "morvane-sveglia-chiamata"));
}

std::shared_ptr<CellaDellaChiamata> CellaDellaChiamata::create(std::unique_ptr<AmbienteDellaChiamata> host,
                                                               Temporizzatore temporizzatore) {
  std::shared_ptr<CellaDellaChiamata> cella(new CellaDellaChiamata(std::move(host), std::move(temporizzatore)));
  // Set before the cell is handed out, because timers and host requests take `me_` to find their
  // way back; while it is empty their answers would be dropped.
  cella->me_ = cella;
  return cella;
}

void CellaDellaChiamata::attach_table(std::shared_ptr<TabellaDelleConnessioni> tabella) {
  // Only the first table given is kept; a later call changes nothing.
  std::call_once(tabella_messa_, [&] { tabella_ = std::move(tabella); });
}

// Open once the call is active, or as soon as it has been answered on this side, even if the phase
// has not got there yet.
bool release_gate(const chiamata::StatoDellaChiamata& stato) {
  return stato.fase == chiamata::Fase::Attiva || stato.risposto_qui;
}

// Call with the cell's lock held. The table's lock is taken inside it, so code that holds the
// table's lock must not wait for a cell. It is released again before the host is called. Without a
// table the batch goes out unfiltered.
void CellaDellaChiamata::flush(std::vector<chiamata::AzioneMedia> lotto, bool cancello) {
  if (tabella_) {
    std::lock_guard guardia(tabella_->lock);
    lotto = tabella_->connessioni.filtra_azioni_media(std::move(lotto), cancello);
  }
  if (!lotto.empty()) host_->deliver_actions(std::move(lotto));
}

// The timer must expire on another thread, not inside this call: the caller holds the cell's lock,
// which the step on expiry takes. The id tells the reducer which timer expired.
void CellaDellaChiamata::arm_timer(std::uint64_t id, std::uint64_t ms) {
  temporizzatore_(std::chrono::milliseconds(ms),
                  [me = me_, id] { step_call_if_alive(me, chiamata::evento::SvegliaScaduta{id}); });
}

void CellaDellaChiamata::file_the_call(const std::string& chiave_invio, chiamata::EsitoChiamata esito, std::uint32_t secondi) {
  // Uses `inizio_`, not `stato_`, which the step may already have cleared. An outcome for which
  // call_record_of gives none files nothing.
  if (auto fine = call_record_of(inizio_.dati, inizio_.ho_chiamato, esito, secondi)) host_->file_call(chiave_invio, std::move(*fine));
}

void CellaDellaChiamata::carry_out(chiamata::EffettoDellaChiamata effetto) {
  std::visit(
      [&](auto&& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, effetto_cella::Segnale>) {
          host_->send_signal({std::move(e), std::nullopt});
        } else if constexpr (std::is_same_v<E, effetto_cella::SegnaleConRicevuta>) {
          host_->send_signal({std::move(e.segnale), e.ricevuta});
        } else if constexpr (std::is_same_v<E, effetto_cella::EsitoDellaChiamata>) {
          // The outcome is logged in any case, before it is known whether a record will be filed.
          host_->outcome_line(e.chiave_invio, e.esito, e.secondi);
          file_the_call(e.chiave_invio, e.esito, e.secondi);
        } else if constexpr (std::is_same_v<E, effetto_cella::EsitoFallito>) {
          // This effect carries no outcome or length of its own, so it is logged and filed as
          // Fallita with 0 seconds.
          host_->outcome_line(e.chiave_invio, chiamata::EsitoChiamata::Fallita, 0);
          file_the_call(e.chiave_invio, chiamata::EsitoChiamata::Fallita, 0);
        } else if constexpr (std::is_same_v<E, effetto_cella::DimenticaProposta>) {
          host_->forget_proposal();
        } else if constexpr (std::is_same_v<E, effetto_cella::Traccia>) {
          host_->log_line("chiamata " + e.testo);
        } else if constexpr (std::is_same_v<E, effetto_cella::ChiediAltriDispositivi>) {
          host_->start_devices_query(me_);
        } else if constexpr (std::is_same_v<E, effetto_cella::RinfrescaServerIce>) {
          host_->refresh_ice(me_);
        } else if constexpr (std::is_same_v<E, effetto_cella::ChiediServerIce>) {
          host_->ask_ice_servers(me_, e.richiesta, e.attesa_ms);
        } else if constexpr (std::is_same_v<E, effetto_cella::ArmaSveglia>) {
          arm_timer(e.id, e.ms);
        } else if constexpr (std::is_same_v<E, effetto_cella::VistaCambiata>) {
          host_->emit_view(chiamata::vista_per_la_finestra(e.vista));
        }
        // A removed timer is already forgotten by the reducer; anything else is dropped.
      },
      std::move(effetto));
}

// Reads the state without locking: the caller holds the cell's lock.
FaseDellaChiamata CellaDellaChiamata::fase() const {
  return {stato_.fase != chiamata::Fase::Libera, release_gate(stato_)};
}

// Call with the lock held, and do not step again from inside a host call: besides the lock,
// `effetti_` is one buffer reused by each step, and a nested step would clear it under the loop
// below.
void CellaDellaChiamata::step(chiamata::EventoDellaChiamata evento) {
  // A call's record is of the call as the step found it: the step may end it and clear it.
  inizio_.dati = stato_.dati;
  inizio_.ho_chiamato = stato_.ho_chiamato;
  effetti_.clear();
  try {
    chiamata::passo_sul_posto(stato_, std::move(evento), host_->now_unix_ms(), effetti_);
  } catch (...) {
    // A step that breaks off leaves the fresh state: no call, and the lock still usable.
    stato_ = {};
    // Nothing has been carried out yet, so the effects of the broken step are not sent; the next
    // step clears them. The caller still gets the exception.
    throw;
  }
  // Taken once, after the step, so every batch of this step is filtered by the state it ended in,
  // including actions placed ahead of the effect that reports the change.
  const bool cancello = release_gate(stato_);
  // Actions leave in the reducer's order: those before a host effect are delivered before it.
  std::vector<chiamata::AzioneMedia> lotto;
  for (auto& effetto : effetti_) {
    if (auto azione = chiamata::azione_media_da_effetto(effetto)) {
      lotto.push_back(std::move(*azione));
      continue;
    }
    // Media actions A and B, a signal, then action C leave as the batch A and B, the signal, and
    // the batch C. The exchange leaves `lotto` empty for the actions that follow.
    if (!lotto.empty()) flush(std::exchange(lotto, {}), cancello);
    carry_out(std::move(effetto));
  }
  effetti_.clear();
  // Even empty: the table may let go of what it held.
  flush(std::move(lotto), cancello);
}

void step_one_to_one_call(CellaDellaChiamata& cella, chiamata::EventoDellaChiamata evento) {
  std::lock_guard guardia(cella.lock_);
  cella.step(std::move(evento));
}

// The test and the step share one hold of the lock, so the phase `prima` judges is the one the
// event meets. A refusal returns none and leaves the state alone; otherwise the phase returned is
// the one after the step. `prima` must not call the locking functions on this cell.
std::optional<FaseDellaChiamata> step_routed_call(CellaDellaChiamata& cella, chiamata::EventoDellaChiamata evento,
                                                  const PrimaDelPasso& prima) {
  std::lock_guard guardia(cella.lock_);
  if (!prima(cella.fase(), evento)) return std::nullopt;
  cella.step(std::move(evento));
  return cella.fase();
}

void step_call_if_alive(const std::weak_ptr<CellaDellaChiamata>& cella, chiamata::EventoDellaChiamata evento) {
  // The shared pointer keeps the cell alive until the step is over; if the cell is already gone
  // the event is dropped without a word.
  if (auto viva = cella.lock()) step_one_to_one_call(*viva, std::move(evento));
}

bool call_in_progress(CellaDellaChiamata& cella) {
  std::lock_guard guardia(cella.lock_);
  return cella.stato_.fase != chiamata::Fase::Libera;
}

chiamata::CallView call_view_for_ui(CellaDellaChiamata& cella) {
  std::lock_guard guardia(cella.lock_);
  return chiamata::vista_per_la_finestra(chiamata::vista(cella.stato_));
}

std::optional<std::string> call_peer_of(CellaDellaChiamata& cella) {
  std::lock_guard guardia(cella.lock_);
  return chiamata::vista(cella.stato_).peer;
}

void call_flush_actions(CellaDellaChiamata& cella) {
  std::lock_guard guardia(cella.lock_);
  if (!cella.tabella_) return;
  // The empty batch brings no new actions: it has the table filter again with the present gate and
  // delivers whatever it now lets go. Without a table nothing can have been held, hence the return
  // above.
  cella.flush({}, release_gate(cella.stato_));
}

bool call_release_gate(CellaDellaChiamata& cella) {
  std::lock_guard guardia(cella.lock_);
  return release_gate(cella.stato_);
}

std::function<void(std::string)> hang_up_on_window_failure(std::shared_ptr<RiferimentoChiamata> riferimento,
                                                           std::function<void(std::string)> log_line) {
  return [riferimento = std::move(riferimento), log_line = std::move(log_line)](std::string perche) {
    log_line(std::move(perche));
    std::weak_ptr<CellaDellaChiamata> cella;
    std::weak_ptr<CellaDellaMaglia> maglia;
    {
      // Copied out: no cell lock is taken while this one is held.
      std::lock_guard guardia(riferimento->lock);
      cella = riferimento->cella;
      maglia = riferimento->maglia;
    }
    // The mesh is asked first and, when active, is the only one hung up; otherwise the one-to-one
    // cell gets the event. Both steps take a cell's lock, so the returned function must not be
    // called from a thread that is already stepping one.
    if (auto viva = maglia.lock(); viva && viva->attiva()) {
      step_group_mesh(*viva, chiamata::evento_maglia::Riattacca{});
      return;
    }
    step_call_if_alive(cella, chiamata::evento::Riattacca{});
  };
}

}  // namespace qv::desktop::chiamate
