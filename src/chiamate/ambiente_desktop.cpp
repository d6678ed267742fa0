/*
 * Carries the call cells' requests out to the rest of the program. One host serves the one-to-one
 * cell and one the group mesh; both forward signals, media actions, views and log lines straight
 * through the links in AmbienteDesktop, on the stepping thread. Lookups that block, and answers
 * that step a cell again, go to detached threads, because a step takes the lock its caller already
 * holds. The hosts meet in the shared AmbienteDesktop: its flags decide whether a free view is
 * shown, and its reference lets the mesh tell the one-to-one cell that it is busy.
 */
#include "chiamate/ambiente_desktop.hpp"

#include <pthread.h>

#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "chiamate/cella.hpp"
#include "chiamate/tempo_delle_chiamate.hpp"

namespace qv::desktop::chiamate {

namespace {

void deliver_to_the_window(const CollegamentiDelDesktop& c, std::vector<chiamata::AzioneMedia> azioni) {
  // The keep-awake thread hears of the call's audio before the window does.
  for (const auto& azione : azioni) {
    // An audio action without a value counts as off. The loop only reads the actions, so it has to
    // come before the move into the window's channel.
    if (azione.cosa == "audio") c.tieni_sveglio(azione.acceso.value_or(false));
  }
  c.canale_della_finestra(std::move(azioni));
}

// The view's connect time on the wall clock, from which the window counts the call's length.
chiamata::CallView for_the_window(const CollegamentiDelDesktop& c, chiamata::CallView vista) {
  // Both clocks are read here, side by side, because the connect time is on the calls' monotonic
  // clock and has to be carried over to the wall clock. A view with no connect time passes
  // unchanged.
  if (vista.connessa_ms) vista.connessa_ms = on_the_wall_clock(*vista.connessa_ms, c.ora_unix_ms(), c.ora_di_parete_ms());
  return vista;
}

// Holds the desktop by shared pointer and copies that pointer into the threads it starts, so the
// links stay valid for a thread that outlives this host.
class OspiteDellaChiamata final : public AmbienteDellaChiamata {
 public:
  explicit OspiteDellaChiamata(std::shared_ptr<AmbienteDesktop> desktop) : desktop_(std::move(desktop)) {}

  std::uint64_t now_unix_ms() override { return c().ora_unix_ms(); }
  void send_signal(SegnaleInUscita segnale) override { c().coda_dei_segnali(std::move(segnale)); }
  void deliver_actions(std::vector<chiamata::AzioneMedia> azioni) override { deliver_to_the_window(c(), std::move(azioni)); }
  void emit_view(chiamata::CallView vista) override {
    // view_to_emit has to run for every view, shown or not, since it also records whether this
    // call is under way.
    if (view_to_emit(desktop_->occupato, vista, false)) c().emetti_vista(for_the_window(c(), std::move(vista)));
  }
  void log_line(std::string riga) override { c().log_line(std::move(riga)); }
  void start_devices_query(std::weak_ptr<CellaDellaChiamata> cella) override {
    try {
      // The query may block, so it runs without the cell's lock, which only the step at the end
      // takes. The cell is held weakly: if the call's cell goes away meanwhile, the answer is
      // dropped.
      std::thread([desktop = desktop_, cella = std::move(cella)] {
        pthread_setname_np(pthread_self(), "morvane-dispositivi-chiamata");
        auto risposta = other_devices_answer(desktop->collegamenti.dispositivi());
        step_call_if_alive(cella, chiamata::evento::AltriDispositivi{risposta});
      }).detach();
    } catch (const std::system_error&) {
      // No answer comes back; the reducer goes on without one.
    }
  }
  void refresh_ice(std::weak_ptr<CellaDellaChiamata>) override { c().rinfresca_server_ice(); }
  void ask_ice_servers(std::weak_ptr<CellaDellaChiamata> cella, std::uint64_t richiesta, std::uint64_t attesa_ms) override {
    // The answer may come at once, on this thread, which holds the cell: it steps the cell from
    // a thread of its own.
    c().server_ice_per_chiamata(attesa_ms, [cella = std::move(cella), richiesta](std::optional<chiamata::ServerIceNoti> server) {
      try {
        // The request number goes back with the servers, or with none, so that the reducer can
        // tell which of its requests is being answered.
        std::thread([cella, richiesta, server] {
          pthread_setname_np(pthread_self(), "morvane-ice-chiamata");
          step_call_if_alive(cella, chiamata::evento::ServerIcePerRichiesta{server, richiesta});
        }).detach();
      } catch (const std::system_error&) {
        // Dropped, like every answer whose thread cannot start.
      }
    });
  }
  void outcome_line(std::string_view, chiamata::EsitoChiamata esito, std::uint32_t secondi) override {
    c().log_line(outcome_log_line(esito, secondi));
  }
  void forget_proposal() override { c().dimentica_proposta(); }
  void file_call(std::string chiave_invio, protocol::FineChiamata fine) override {
    // Tested before the thread starts: calling an unset link throws, and an exception that leaves
    // a detached thread ends the program.
    if (!c().archivia_chiamata) return;
    try {
      std::thread([desktop = desktop_, chiave_invio = std::move(chiave_invio), fine = std::move(fine)]() mutable {
        pthread_setname_np(pthread_self(), "morvane-registro-chiamata");
        desktop->collegamenti.archivia_chiamata(std::move(chiave_invio), std::move(fine));
      }).detach();
    } catch (const std::system_error&) {
      c().log_line("chiamata registro=filo-mancato");
    }
  }

 private:
  const CollegamentiDelDesktop& c() const { return desktop_->collegamenti; }

  std::shared_ptr<AmbienteDesktop> desktop_;
};

// Starts a thread of its own; false when it cannot.
template <class Corpo>
bool on_thread(const char* nome, Corpo corpo) {
  // The catch covers only the start of the thread. `corpo` runs later, outside this try, so it
  // must not let an exception out.
  try {
    std::thread([nome, corpo = std::move(corpo)]() mutable {
      pthread_setname_np(pthread_self(), nome);
      corpo();
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// The mesh's counterpart of the host above. It passes callbacks on instead of a weak cell, so
// whether the mesh still exists is for the callback to check.
class OspiteDellaMaglia final : public AmbienteDellaMaglia {
 public:
  explicit OspiteDellaMaglia(std::shared_ptr<AmbienteDesktop> desktop) : desktop_(std::move(desktop)) {}

  std::uint64_t now_unix_ms() override { return c().ora_unix_ms(); }
  void send_signal(SegnaleDelGruppoInUscita segnale) override { c().coda_del_gruppo(std::move(segnale)); }
  void deliver_actions(std::vector<chiamata::AzioneMedia> azioni) override { deliver_to_the_window(c(), std::move(azioni)); }
  void emit_view(chiamata::CallView vista) override {
    if (view_to_emit(desktop_->occupato, vista, true)) c().emetti_vista(for_the_window(c(), std::move(vista)));
  }
  void log_line(std::string riga) override { c().log_line(std::move(riga)); }
  void start_group_authorization(std::string group_id,
                                 std::function<void(std::optional<chiamata::RispostaDiAutorizzazione>)> risposta) override {
    // Both the blocking lookup and `risposta` run on the new thread, outside the lock the stepping
    // thread holds. An empty authorization is passed on as it is.
    const bool partito = on_thread("morvane-autorizzazione-maglia",
                                   [desktop = desktop_, group_id = std::move(group_id), risposta = std::move(risposta)] {
                                     risposta(desktop->collegamenti.autorizzazione(group_id));
                                   });
    if (!partito) c().log_line("chiamata gruppo autorizzazione=filo-mancato");
  }
  void refresh_ice() override { c().rinfresca_server_ice(); }
  void ask_ice_servers(std::uint64_t attesa_ms, std::function<void(std::optional<chiamata::ServerIceNoti>)> risposta) override {
    // Stepped from a thread of its own, whatever thread the answer comes on.
    c().server_ice_per_chiamata(attesa_ms, [risposta = std::move(risposta)](std::optional<chiamata::ServerIceNoti> server) {
      on_thread("morvane-ice-maglia", [risposta, server] { risposta(server); });
    });
  }
  void forget_proposal() override { c().dimentica_proposta(); }
  void busy_in_group(bool occupato) override {
    // With no reference set, the one-to-one call is simply not told.
    if (!desktop_->riferimento) return;
    std::weak_ptr<CellaDellaChiamata> cella;
    {
      // This lock covers only the copy of the weak pointer; no cell is stepped while it is held.
      std::lock_guard guardia(desktop_->riferimento->lock);
      cella = desktop_->riferimento->cella;
    }
    if (cella.expired()) return;
    // The mesh is being stepped under its own lock here. Stepping the one-to-one cell from another
    // thread keeps this one from waiting for the second cell's lock while holding the first. The
    // cell can still go after the check above, which only spares a thread; step_call_if_alive
    // checks again.
    on_thread("morvane-occupato-nel-gruppo",
              [cella, occupato] { step_call_if_alive(cella, chiamata::evento::OccupatoNelGruppo{occupato}); });
  }

 private:
  const CollegamentiDelDesktop& c() const { return desktop_->collegamenti; }

  std::shared_ptr<AmbienteDesktop> desktop_;
};

}  // namespace

// A list that was not obtained is kept apart from an empty one: with `listed` false the answer is
// Ignoto even if `altri` is 0, while a listed 0 gives Nessuno and a listed 2 gives Alcuni.
chiamata::AltriDispositivi other_devices_answer(const std::optional<DispositiviAttivi>& dispositivi) {
  if (!dispositivi || !dispositivi->listed) return chiamata::AltriDispositivi::Ignoto;
  return dispositivi->altri > 0 ? chiamata::AltriDispositivi::Alcuni : chiamata::AltriDispositivi::Nessuno;
}

// Give this host and the mesh's the same AmbienteDesktop: with separate ones each would see the
// other's call as free, and a free view could wipe a running call off the window.
std::unique_ptr<AmbienteDellaChiamata> host_of_the_call(std::shared_ptr<AmbienteDesktop> desktop) {
  return std::make_unique<OspiteDellaChiamata>(std::move(desktop));
}

std::unique_ptr<AmbienteDellaMaglia> host_of_the_mesh(std::shared_ptr<AmbienteDesktop> desktop) {
  return std::make_unique<OspiteDellaMaglia>(std::move(desktop));
}

}  // namespace qv::desktop::chiamate
