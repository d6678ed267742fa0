#pragma once
// The unread counters of the one-to-one conversations: kept by the schema's triggers in every
// transaction that writes a row, a register entry or a read position, and checked against the
// rows when the store opens under a schema version they were not checked under.

#include "qv/store/base/store.hpp"

namespace qv::store {

// The schema version whose triggers the counters were last found to agree with.
inline constexpr std::string_view kMetaNonLettiVerificati = "non_letti_verificati";

// Rebuilds every counter from the rows when any disagrees with them; true when it did.
[[nodiscard]] Result<bool> unread_counts_repair(Store& store);
// The triggers move each counter with its rows inside every transaction, so the counters can
// part from the rows only when the triggers change: the rows are counted, and the counters
// repaired, once for each schema version the store comes to, not at every open.
[[nodiscard]] Result<bool> unread_counts_repair_once(Store& store);

}  // namespace qv::store
