/*
 * Stores and lists group drafts by handing the shared draft code of base/bozze.hpp the SQL and the
 * row key it needs. Each text is sealed under the scope of its group, and saving an empty text
 * removes the draft.
 */
#include "qv/store/gruppi/bozze_di_gruppo.hpp"

#include "base/bozze.hpp"
#include "qv/store/gruppi/gruppi.hpp"

namespace qv::store {

namespace {

// The lambda reads the group id from column 0, so the SELECT must keep it first. The index is
// computed before the id is moved into the result.
constexpr detail::DraftTable kGroupDrafts{
    "DELETE FROM group_drafts WHERE group_id = ?1",
    "INSERT OR REPLACE INTO group_drafts (group_id, sealed, at_ms) VALUES (?1, ?2, ?3)",
    "SELECT group_id, sealed, at_ms FROM group_drafts ORDER BY at_ms DESC",
    [](const Store& store, const Statement& row) -> Result<detail::DraftKey> {
      QV_TRY(auto group_id, row.text(0));
      auto idx = gruppo_idx_of(store, group_id);
      return detail::DraftKey{std::move(group_id), idx};
    },
};

}  // namespace

Result<void> group_draft_put(Store& store, std::string_view group_id, std::string_view text, std::int64_t at_ms) {
  if (text.empty()) return detail::draft_remove(store, kGroupDrafts, group_id);
  return detail::draft_seal(store, kGroupDrafts, group_id, scope_gruppo(group_id), as_bytes(text), at_ms);
}

Result<std::vector<GroupDraft>> group_drafts_list(Store& store) {
  QV_TRY(auto drafts, detail::drafts_opened(store, kGroupDrafts));
  std::vector<GroupDraft> out;
  for (auto& draft : drafts) {
    auto text = detail::utf8_payload(draft.payload);
    // A draft that is not valid UTF-8 is left out and the others are still listed.
    if (!text) continue;
    out.push_back({std::move(draft.row_id), std::move(*text), draft.at_ms});
  }
  return out;
}

}  // namespace qv::store
