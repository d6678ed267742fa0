#pragma once
// The files chosen for a contact that are being sealed on this device, filed under the
// attachment id from before the seal until the file's row is written.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qv/protocol/messaggi/file_in_sigillo.hpp"
#include "qv/store/base/store.hpp"

namespace qv::store {

[[nodiscard]] Result<void> file_in_sigillo_put(Store& store, std::string_view id, const protocol::FileInSigillo& file);
[[nodiscard]] Result<void> file_in_sigillo_delete(Store& store, std::string_view id);
// Every readable note in key order; an unreadable one is passed over.
[[nodiscard]] Result<std::vector<std::pair<std::string, protocol::FileInSigillo>>> files_in_sigillo(Store& store);

}  // namespace qv::store
