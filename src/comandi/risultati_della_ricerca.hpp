#pragma once
// Search hits as the interface shows them: expired timed rows and the rows of the groups that
// are still requests are left out, the rest keep the facade's order.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "qv/store/messaggi/righe.hpp"
#include "qv/varco/viste_messaggi.hpp"

namespace qv::desktop {

std::vector<varco::MessageView> views_of_search_hits(const std::vector<store::StoredMessage>& risultati, std::uint64_t now_ms,
                                                     const std::set<std::string, std::less<>>& gruppi_in_richiesta);

}  // namespace qv::desktop
