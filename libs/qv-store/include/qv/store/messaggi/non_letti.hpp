#pragma once
// The unread counters of the one-to-one conversations: kept by the schema's triggers in every
// transaction that writes a row, a register entry or a read position, and checked against the
// rows when the store opens.

#include "qv/store/base/store.hpp"

namespace qv::store {

// Rebuilds every counter from the rows when any disagrees with them; true when it did.
[[nodiscard]] Result<bool> unread_counts_repair(Store& store);

}  // namespace qv::store
