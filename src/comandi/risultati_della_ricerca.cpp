#include "comandi/risultati_della_ricerca.hpp"

#include "qv/varco/messaggi.hpp"

namespace qv::desktop {

std::vector<varco::MessageView> views_of_search_hits(const std::vector<store::StoredMessage>& risultati, std::uint64_t now_ms,
                                                     const std::set<std::string, std::less<>>& gruppi_in_richiesta) {
  std::vector<varco::MessageView> viste;
  viste.reserve(risultati.size());
  for (const auto& r : risultati) {
    if (r.group_id && gruppi_in_richiesta.contains(*r.group_id)) continue;
    // The store still holds an expired row until the sweep; it is not shown.
    if (r.expires_at && (*r.expires_at <= 0 || static_cast<std::uint64_t>(*r.expires_at) <= now_ms)) continue;
    viste.push_back(varco::message_view(r));
  }
  return viste;
}

}  // namespace qv::desktop
