#pragma once
// The deferred cleanup that removes what erasing leaves behind (old WAL frames, pages of older
// versions), and the local wipe.

#include "qv/store/base/store.hpp"

namespace qv::store {

inline constexpr std::string_view kWalInAttesa =
    "cancellazione locale eseguita; pulizia del WAL in attesa delle altre letture";

// Copies the whole write-ahead log into the file and empties it: false when a reader of an older
// state held part of it back.
[[nodiscard]] Result<bool> log_copy_whole(Store& store);
[[nodiscard]] Result<void> maintenance_token_renew(Store& store);
[[nodiscard]] Result<void> store_maintenance_run(Store& store);
// Runs the cleanup; a failure is only logged.
void maintenance_run_logged(Store& store);
[[nodiscard]] Result<void> store_wipe_all(Store& store);

}  // namespace qv::store
