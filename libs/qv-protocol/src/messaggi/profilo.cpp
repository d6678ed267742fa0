/*
 * Merges a received display name into the local profile, or returns nothing when the local one
 * stands.
 */
#include "qv/protocol/messaggi/profilo.hpp"

#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/regole/testo/testo_visibile.hpp"

namespace qv::protocol {

std::optional<Profilo> merge_profile_name(const Profilo& local, const Profilo& received) {
  if (!received.nome_mostrato) return std::nullopt;
  auto cleaned = regole::clean_visible_text(*received.nome_mostrato);
  if (!cleaned || is_reserved_username(*cleaned)) return std::nullopt;
  std::uint64_t versione = 0;
  if (received.versione > local.versione) {
    // On equal versions the greater name wins and the version rises by one: "a" and "b", both at
    // 5, give "b" at 6. At UINT64_MAX it stays put instead of wrapping to 0.
    versione = received.versione;
  } else if (received.versione == local.versione && (!local.nome_mostrato || *cleaned > *local.nome_mostrato)) {
    versione = local.versione == UINT64_MAX ? UINT64_MAX : local.versione + 1;
  } else {
    return std::nullopt;
  }
  Profilo merged = local;
  // Measured on the name as received, since the cleaned one no longer shows what was cut.
  merged.nome_tagliato = received.nome_tagliato || regole::display_form_cuts(*received.nome_mostrato);
  merged.nome_mostrato = std::move(cleaned);
  merged.versione = versione;
  merged.tipi_dispositivi.reset();
  return merged;
}

}  // namespace qv::protocol
