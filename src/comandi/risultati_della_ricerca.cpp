/*
 * Makes one pass over the hits and builds a view only for a row that passes both tests, so the
 * result may be shorter than the input, or empty.
 */
#include "comandi/risultati_della_ricerca.hpp"

#include "comandi/pagina_di_storia.hpp"
#include "qv/varco/messaggi.hpp"

namespace qv::desktop {

std::vector<varco::MessageView> views_of_search_hits(const std::vector<store::StoredMessage>& risultati, std::uint64_t now_ms,
                                                     const std::set<std::string, std::less<>>& gruppi_in_richiesta) {
  std::vector<varco::MessageView> viste;
  viste.reserve(risultati.size());
  for (const auto& r : risultati) {
    // A row with no group id passes this test whatever the set holds.
    if (r.group_id && gruppi_in_richiesta.contains(*r.group_id)) continue;
    if (expired_row(r.expires_at, now_ms)) continue;
    viste.push_back(varco::message_view(r));
  }
  return viste;
}

}  // namespace qv::desktop
