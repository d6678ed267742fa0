#pragma once
// When fault reporting starts and when a cycle of sealing and sending runs: the set-up makes the
// reports folder and starts the client's fault-report service, a restart gives it the full
// context once the user has agreed, and the thread "giro-dei-rapporti" plans the cycles.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "qv/client/facciata/guasti.hpp"
#include "qv/esecuzione/orologio.hpp"

namespace qv::desktop {

// `impianto` carries the maker's recipient, the transport and the clock the cycles read.
void fault_reports_setup(const std::filesystem::path& cartella_dati, std::string_view indirizzo_del_servizio,
                         client::guasti::ImpiantoDeiGuasti impianto);
// Starts reporting again with the full context when it is on and its notice answered; its
// failures go to standard error.
void start_fault_reports_if_allowed();
void spawn_report_cycle_thread();
// {"app":"0.1.0","piattaforma":"windows"}
std::string fault_report_context_json();

// What one look of the cycle thread reads and runs.
struct PorteDelGiro {
  std::function<std::expected<client::guasti::StatoDelGiro, std::string>()> stato_del_giro;
  std::function<std::expected<client::guasti::StatoDellInterruttore, std::string>()> interruttore;
  std::function<std::expected<client::guasti::EsitoDellaPassata, std::string>()> giro;
};
// One look, every 600 s: plans the deadline afresh or keeps it, and runs the cycle once it is due.
// Gives the deadline to keep.
std::optional<esecuzione::Istante> report_cycle_step(std::optional<esecuzione::Istante> scadenza,
                                                     esecuzione::Istante adesso, const PorteDelGiro& porte);

}  // namespace qv::desktop
