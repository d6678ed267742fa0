#pragma once
// Received messages whose event may not have reached the interface yet: marked in the commit
// that stores the message and cleared once its event is queued, so that a program stopped
// between the two announces the message at its next start. One meta record per row, its key
// naming the kind of row, since one-to-one and group rows are numbered apart.

#include <cstdint>
#include <string>
#include <vector>

#include "qv/store/base/store.hpp"

namespace qv::store {

enum class TipoDiArrivo : std::uint8_t { Persona, Gruppo };

struct ArrivoDaAnnunciare {
  std::int64_t riga = 0;
  // What a one-to-one event says beyond the stored row.
  bool mi_nomina = false;
  bool via_diretta = false;
  TipoDiArrivo tipo = TipoDiArrivo::Persona;
  // A group row is read under its group.
  std::string group_id{};
  bool operator==(const ArrivoDaAnnunciare&) const = default;
};

[[nodiscard]] Result<void> arrivo_da_annunciare_put(Store& store, const ArrivoDaAnnunciare& arrivo);
// Clearing an absent mark is not an error.
[[nodiscard]] Result<void> arrivo_annunciato(Store& store, TipoDiArrivo tipo, std::int64_t riga);
// One-to-one rows, then group rows, each kind in row order; a value a damaged file left
// unreadable reads as neither flag, or as no group.
[[nodiscard]] Result<std::vector<ArrivoDaAnnunciare>> arrivi_da_annunciare(Store& store);

}  // namespace qv::store
