#pragma once
// The start of fault reporting at set-up: its folder, its context and the thread that seals and
// sends the queued reports; and the user's switch and notice over it.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace qv::desktop {

void fault_reports_setup(const std::filesystem::path& cartella_dati, std::string_view indirizzo_del_servizio);
void spawn_report_cycle_thread();

struct StatoDeiGuasti {
  bool acceso = false;
  bool avviso = false;
};

// Failures are the module's texts.
[[nodiscard]] std::expected<StatoDeiGuasti, std::string> fault_reports_status();
[[nodiscard]] std::expected<void, std::string> set_fault_reports_switch(bool acceso);
[[nodiscard]] std::expected<void, std::string> mark_fault_notice_seen();
// Starts reporting again when it is on and its notice answered; its failures go to standard error.
void start_fault_reports_if_allowed();

}  // namespace qv::desktop
