#include "chiamate/ambiente_desktop.hpp"

#include <pthread.h>

#include <system_error>
#include <thread>
#include <utility>

#include "chiamate/cella.hpp"

namespace qv::desktop::chiamate {

namespace {

class OspiteDellaChiamata final : public AmbienteDellaChiamata {
 public:
  explicit OspiteDellaChiamata(std::shared_ptr<AmbienteDesktop> desktop) : desktop_(std::move(desktop)) {}

  std::uint64_t now_unix_ms() override { return c().ora_unix_ms(); }
  void send_signal(SegnaleInUscita segnale) override { c().coda_dei_segnali(std::move(segnale)); }
  void deliver_actions(std::vector<chiamata::AzioneMedia> azioni) override {
    // The keep-awake thread hears of the call's audio before the window does.
    for (const auto& azione : azioni) {
      if (azione.cosa == "audio") c().tieni_sveglio(azione.acceso.value_or(false));
    }
    c().canale_della_finestra(std::move(azioni));
  }
  void emit_view(chiamata::CallView vista) override {
    if (view_to_emit(desktop_->occupato, vista, false)) c().emetti_vista(vista);
  }
  void log_line(std::string riga) override { c().log_line(std::move(riga)); }
  void start_devices_query(std::weak_ptr<CellaDellaChiamata> cella) override {
    try {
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

 private:
  const CollegamentiDelDesktop& c() const { return desktop_->collegamenti; }

  std::shared_ptr<AmbienteDesktop> desktop_;
};

}  // namespace

chiamata::AltriDispositivi other_devices_answer(const std::optional<DispositiviAttivi>& dispositivi) {
  if (!dispositivi || !dispositivi->listed) return chiamata::AltriDispositivi::Ignoto;
  return dispositivi->altri > 0 ? chiamata::AltriDispositivi::Alcuni : chiamata::AltriDispositivi::Nessuno;
}

std::unique_ptr<AmbienteDellaChiamata> host_of_the_call(std::shared_ptr<AmbienteDesktop> desktop) {
  return std::make_unique<OspiteDellaChiamata>(std::move(desktop));
}

}  // namespace qv::desktop::chiamate
