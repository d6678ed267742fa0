/*
 * Builds the names a group call is shown with and starts the call, checking the cap and the calls
 * under way before anything is changed.
 */
#include "chiamate/chiamata_di_gruppo.hpp"

#include <utility>

#include "chiamate/chiamate.hpp"
#include "chiamate/router.hpp"

namespace qv::desktop::chiamate {

ContestoDelGruppo group_context_of(std::string_view group_id, const GroupCallRoster& roster,
                                   const EtichetteDelGruppo& etichette) {
  ContestoDelGruppo contesto{std::string(group_id), {roster.nome, {}}, roster.distinti};
  for (const auto& m : roster.membri) {
    const auto sue = etichette.find(m.address);
    if (sue == etichette.end() || sue->second.empty()) {
      contesto.rosa.membri.push_back({m.address, m.nome, m.etichetta});
      continue;
    }
    // A member with labels A and B gets two entries with the same name, so the roster can be
    // longer than distinti, which the cap is checked against.
    for (const auto& etichetta : sue->second) contesto.rosa.membri.push_back({etichetta, m.nome, m.etichetta});
  }
  return contesto;
}

bool avvia_chiamata_di_gruppo(Chiamate& chiamate, ContestoDelGruppo contesto, bool video,
                              const std::function<void(std::string)>& log_line) {
  if (contesto.distinti > kMembriAlPiu) {
    log_line("chiamata gruppo tetto");
    return false;
  }
  if (call_in_progress(*chiamate.chiamata) || chiamate.maglia->attiva()) return false;
  auto call_id = nuovo_id_di_chiamata();
  if (!call_id) return false;
  clear_table_without_call(chiamate);
  auto group_id = contesto.group_id;
  // The names go in before the step, since views sent during it already look them up by group id.
  mesh_set_group_context(*chiamate.maglia, std::move(contesto));
  step_group_mesh(*chiamate.maglia, chiamata::evento_maglia::Apri{std::move(group_id), *call_id, video});
  // The step returns nothing, so success is read back: the call opened only if the view carries
  // the new id.
  return mesh_call_view(*chiamate.maglia).call_id == call_id;
}

}  // namespace qv::desktop::chiamate
