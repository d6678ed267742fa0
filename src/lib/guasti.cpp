#include "lib/guasti.hpp"

namespace qv::desktop {
namespace {

constexpr std::string_view kNonAvviati = "rapporti dei guasti non avviati";

std::unexpected<std::string> non_avviati() { return std::unexpected(std::string(kNonAvviati)); }

}  // namespace

// The client does not queue, seal or send fault reports yet: until it does there is no folder to
// make, nothing to start and no cycle to run, so both steps of the set-up do nothing, and the
// switch and the notice find reporting not started in this run, which is true.
void fault_reports_setup(const std::filesystem::path&, std::string_view) {}

void spawn_report_cycle_thread() {}

std::expected<StatoDeiGuasti, std::string> fault_reports_status() { return non_avviati(); }

std::expected<void, std::string> set_fault_reports_switch(bool) { return non_avviati(); }

std::expected<void, std::string> mark_fault_notice_seen() { return non_avviati(); }

void start_fault_reports_if_allowed() {}

}  // namespace qv::desktop
