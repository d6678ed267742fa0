#pragma once
// The unsent draft of each group, sealed under the group's key.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qv/store/base/store.hpp"

namespace qv::store {

struct GroupDraft {
  std::string group_id;
  std::string text;
  std::int64_t at_ms;
  bool operator==(const GroupDraft&) const = default;
};

// An empty text deletes the draft.
[[nodiscard]] Result<void> group_draft_put(Store& store, std::string_view group_id, std::string_view text, std::int64_t at_ms);
// Newest first; drafts that no longer open are left out.
[[nodiscard]] Result<std::vector<GroupDraft>> group_drafts_list(Store& store);

}  // namespace qv::store
