#pragma once
// Received messages whose event may not have reached the interface yet: marked in the commit
// that stores the message and cleared once its event is queued, so that a program stopped
// between the two announces the message at its next start. One meta record per row.

#include <cstdint>
#include <vector>

#include "qv/store/base/store.hpp"

namespace qv::store {

// What the event says beyond the stored row.
struct ArrivoDaAnnunciare {
  std::int64_t riga = 0;
  bool mi_nomina = false;
  bool via_diretta = false;
  bool operator==(const ArrivoDaAnnunciare&) const = default;
};

[[nodiscard]] Result<void> arrivo_da_annunciare_put(Store& store, const ArrivoDaAnnunciare& arrivo);
// Clearing an absent mark is not an error.
[[nodiscard]] Result<void> arrivo_annunciato(Store& store, std::int64_t riga);
// In row order; a value a damaged file left unreadable reads as neither flag.
[[nodiscard]] Result<std::vector<ArrivoDaAnnunciare>> arrivi_da_annunciare(Store& store);

}  // namespace qv::store
