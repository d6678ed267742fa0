#pragma once
// The user's named places and the current place, meta "posti"; nothing here writes it.

#include "qv/protocol/registri/posti.hpp"
#include "qv/store/base/store.hpp"

namespace qv::store {

// No record: no places and no current place. A record that does not read is Serialization.
[[nodiscard]] Result<protocol::Posti> posti_get(Store& store);

}  // namespace qv::store
