#pragma once
// The start of fault reporting at set-up: its folder, its context and the thread that seals and
// sends the queued reports.

#include <filesystem>
#include <string_view>

namespace qv::desktop {

void fault_reports_setup(const std::filesystem::path& cartella_dati, std::string_view indirizzo_del_servizio);
void spawn_report_cycle_thread();

}  // namespace qv::desktop
