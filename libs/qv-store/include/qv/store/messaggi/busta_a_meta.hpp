#pragma once
// The marker a receiving attempt leaves while it handles an envelope; the receiving path writes
// and reads it through the meta table itself, the attempt that wrote it removes it here.

#include "qv/crypto/uuid.hpp"
#include "qv/store/base/store.hpp"

namespace qv::store {

// Removing an absent marker is not an error.
[[nodiscard]] Result<void> busta_a_meta_delete(Store& store, const Uuid& envelope_id);

}  // namespace qv::store
