#pragma once
// What the one-to-one call reducer asks of the desktop, through the host of its cell. Every
// operation runs on the thread that steps the cell, under the cell's lock: none may block on the
// network or step a cell; what takes time answers later through the weak reference it is given.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/chiamata/azioni/azioni.hpp"
#include "qv/chiamata/riduttore/effetti.hpp"
#include "qv/chiamata/vista/call_view.hpp"
#include "qv/protocol/chiamate/fine_chiamata.hpp"

namespace qv::desktop {
class Nucleo;
}

namespace qv::desktop::chiamate {

class CellaDellaChiamata;

// A signal for the peer of the one-to-one call, as the reducer asked for it; with a receipt id
// when the reducer is to hear whether it was delivered.
struct SegnaleInUscita {
  chiamata::effetto::Segnale segnale;
  std::optional<std::uint64_t> ricevuta;
  bool operator==(const SegnaleInUscita&) const = default;
};

class AmbienteDellaChiamata {
 public:
  virtual ~AmbienteDellaChiamata() = default;
  virtual std::uint64_t now_unix_ms() = 0;
  virtual void send_signal(SegnaleInUscita segnale) = 0;
  // Never empty.
  virtual void deliver_actions(std::vector<chiamata::AzioneMedia> azioni) = 0;
  virtual void emit_view(chiamata::CallView vista) = 0;
  virtual void log_line(std::string riga) = 0;
  virtual void start_devices_query(std::weak_ptr<CellaDellaChiamata> cella) = 0;
  virtual void refresh_ice(std::weak_ptr<CellaDellaChiamata> cella) = 0;
  virtual void ask_ice_servers(std::weak_ptr<CellaDellaChiamata> cella, std::uint64_t richiesta, std::uint64_t attesa_ms) = 0;
  virtual void outcome_line(std::string_view chiave_invio, chiamata::EsitoChiamata esito, std::uint32_t secondi) = 0;
  // The ended call's record, sent to the peer as the end-of-call message that files it in both
  // call logs; off the cell's thread.
  virtual void file_call(std::string chiave_invio, protocol::FineChiamata fine) = 0;
  virtual void forget_proposal() = 0;
};

// Whether a one-to-one call and a group call are under way, as the last view each handed out
// says. Each flag is written by its own cell's steps and read by the other's.
struct Occupato {
  std::atomic<bool> chiamata{false};
  std::atomic<bool> gruppo{false};
};

// Records the view's call as under way or not; a free view is not shown while the other kind
// of call is, so that it does not wipe that call off the window.
bool view_to_emit(Occupato& occupato, const chiamata::CallView& vista, bool di_gruppo);

// The application log's line through the core, else standard error with "morvane: ".
void registro_log_if_ready(Nucleo* nucleo, std::string_view riga);

// The log line of a call's outcome: "chiamata riga-da-scrivere=" with the outcome and " (W4)".
std::string outcome_log_line(chiamata::EsitoChiamata esito, std::uint32_t secondi);

// The record that files a call which ended so, of the call the step began with (whose
// `ho_chiamato` says this side placed it); none for an outcome that files nothing.
std::optional<protocol::FineChiamata> call_record_of(const chiamata::DatiDellaChiamata& dati, bool ho_chiamato,
                                                     chiamata::EsitoChiamata esito, std::uint32_t secondi);

}  // namespace qv::desktop::chiamate
