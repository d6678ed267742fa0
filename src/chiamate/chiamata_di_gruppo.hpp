#pragma once
// Starting a group call from this desktop, and the group's names as the call shows them.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "chiamate/cella_della_maglia.hpp"
#include "chiamate/etichette_del_gruppo.hpp"
#include "nucleo/domande.hpp"

namespace qv::desktop {

struct Chiamate;

namespace chiamate {

// A mesh holds at most this many distinct members.
inline constexpr std::uint32_t kMembriAlPiu = 12;

// The mesh names its people by label: each label a member goes by in the group's calls carries
// the member's name; a member the labels do not know keeps its address.
ContestoDelGruppo group_context_of(std::string_view group_id, const GroupCallRoster& roster,
                                   const EtichetteDelGruppo& etichette);

// True when the new group call became the current one. A group over the cap, a one-to-one call
// or a group call already under way start nothing.
bool avvia_chiamata_di_gruppo(Chiamate& chiamate, ContestoDelGruppo contesto, bool video,
                              const std::function<void(std::string)>& log_line);

}  // namespace chiamate
}  // namespace qv::desktop
