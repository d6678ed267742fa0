#pragma once
// Withdrawals of items from the service: the ones still to be carried out ("da_ritirare:",
// the username of the account they concern) and the record of those made ("ritiri:", bytes the
// store does not read). One meta record per item id.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qv/store/base/store.hpp"

namespace qv::store {

[[nodiscard]] Result<std::optional<Bytes>> ritiri_get(Store& store, std::string_view id);
// Without bytes the record is removed.
[[nodiscard]] Result<void> set_ritiri(Store& store, std::string_view id, std::optional<ByteView> record);

// A value that is not UTF-8 is absent, and stays.
[[nodiscard]] Result<std::optional<std::string>> da_ritirare_get(Store& store, std::string_view id);
[[nodiscard]] Result<void> da_ritirare_put(Store& store, std::string_view id, std::string_view username);
[[nodiscard]] Result<void> delete_da_ritirare(Store& store, std::string_view id);
// (item id, username) in key order.
[[nodiscard]] Result<std::vector<std::pair<std::string, std::string>>> da_ritirare_list(Store& store);

}  // namespace qv::store
