#pragma once
// Forgetting a group on this device: its scope key is destroyed first, so that whatever is left
// of its sealed rows can no longer be opened, then its rows and the meta values filed under it
// are deleted, all in one transaction followed by the cleanup.

#include <functional>
#include <span>
#include <string_view>

#include "qv/store/base/store.hpp"

namespace qv::store {

// Removes the group's entries from a list kept in a meta value by another part of the client
// (the pending view-once views); runs inside the forgetting transaction.
using GroupListPurge = std::function<Result<void>(Store&, std::string_view group_id)>;

// The MLS state, the group's transition records and the joined-call entry stay.
[[nodiscard]] Result<void> group_forget_local(Store& store, std::string_view group_id, std::span<const GroupListPurge> purges = {});

}  // namespace qv::store
