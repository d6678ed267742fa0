#pragma once
// Received messages whose event may not have reached the interface yet: marked in the row
// itself by the insert that stores the message, and cleared once its event is queued, so that a
// program stopped between the two announces the message at its next start. The mark of a
// one-to-one row holds what its event says beyond the row, sealed under the conversation's key;
// a group row's mark is a bare flag, which tells no more than the row's own plain columns.

#include <cstdint>
#include <string>
#include <vector>

#include "qv/store/base/store.hpp"

namespace qv::store {

enum class TipoDiArrivo : std::uint8_t { Persona, Gruppo };

// What a one-to-one event says beyond the stored row.
struct AnnuncioDovuto {
  bool mi_nomina = false;
  bool via_diretta = false;
  bool operator==(const AnnuncioDovuto&) const = default;
};

struct ArrivoDaAnnunciare {
  std::int64_t riga = 0;
  bool mi_nomina = false;
  bool via_diretta = false;
  TipoDiArrivo tipo = TipoDiArrivo::Persona;
  // A group row is read under its group.
  std::string group_id{};
  bool operator==(const ArrivoDaAnnunciare&) const = default;
};

// Clearing an absent mark, or the mark of a row that is gone, is not an error.
[[nodiscard]] Result<void> arrivo_annunciato(Store& store, TipoDiArrivo tipo, std::int64_t riga);
// One-to-one rows, then group rows, each kind in row order; a mark that does not open reads as
// neither flag.
[[nodiscard]] Result<std::vector<ArrivoDaAnnunciare>> arrivi_da_annunciare(Store& store);

}  // namespace qv::store
