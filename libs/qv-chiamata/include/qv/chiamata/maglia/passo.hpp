#pragma once
// The mesh's only entry: the state, one input and the time in, the new state and the
// effects out, with the view last when it changed. A step never fails.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "qv/chiamata/maglia/eventi.hpp"
#include "qv/chiamata/maglia/stato.hpp"

namespace qv::chiamata {

struct EsitoDelPassoDellaMaglia {
  StatoDellaMaglia stato;
  std::vector<EffettoDellaMaglia> effetti;
};

EsitoDelPassoDellaMaglia passo_della_maglia(StatoDellaMaglia stato, EventoDellaMaglia evento, std::uint64_t ora_ms);
VistaDellaMaglia vista_della_maglia(const StatoDellaMaglia& stato);

// Whether a call signal belongs to a call the mesh does not follow: another group, or a call
// id it has already had.
bool chiamata_gia_vista(const StatoDellaMaglia& stato, std::string_view call_id, bool per_gruppo,
                        const std::optional<std::string>& group_id);

}  // namespace qv::chiamata
