#include "lib/guasti.hpp"

namespace qv::desktop {

// The client does not queue, seal or send fault reports yet: until it does there is no folder to
// make, nothing to start and no cycle to run, so both steps of the set-up do nothing.
void fault_reports_setup(const std::filesystem::path&, std::string_view) {}

void spawn_report_cycle_thread() {}

}  // namespace qv::desktop
