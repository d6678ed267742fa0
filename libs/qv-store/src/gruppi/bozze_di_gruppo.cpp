#include "qv/store/gruppi/bozze_di_gruppo.hpp"

#include "qv/store/gruppi/gruppi.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/sealed_blob.hpp"

namespace qv::store {

Result<void> group_draft_put(Store& store, std::string_view group_id, std::string_view text, std::int64_t at_ms) {
  if (text.empty()) {
    QV_TRY(auto stmt, store.connection().prepare("DELETE FROM group_drafts WHERE group_id = ?1"));
    stmt.bind(1, group_id);
    return stmt.run();
  }
  QV_TRY(auto key, scope_key_get_or_create(store, scope_gruppo(group_id)));
  auto blob = seal_blob(key.expose(), as_bytes(text), store.random());
  QV_TRY(auto stmt, store.connection().prepare(
                        "INSERT OR REPLACE INTO group_drafts (group_id, sealed, at_ms) VALUES (?1, ?2, ?3)"));
  stmt.bind_all(group_id, blob, at_ms);
  return stmt.run();
}

Result<std::vector<GroupDraft>> group_drafts_list(Store& store) {
  struct Row {
    std::string group_id;
    Bytes sealed;
    std::int64_t at_ms;
  };
  std::vector<Row> rows;
  {
    QV_TRY(auto stmt, store.connection().prepare("SELECT group_id, sealed, at_ms FROM group_drafts ORDER BY at_ms DESC"));
    QV_TRY(rows, stmt.collect([](const Statement& s) -> Result<Row> {
      QV_TRY(auto id, s.text(0));
      QV_TRY(auto blob, s.blob(1));
      QV_TRY(auto at, s.i64(2));
      return Row{std::move(id), std::move(blob), at};
    }));
  }
  std::vector<GroupDraft> out;
  for (auto& row : rows) {
    QV_TRY(auto key, scope_key_get(store, scope_gruppo(row.group_id)));
    if (!key) continue;
    auto payload = open_sealed_blob(key->expose(), row.sealed);
    if (!payload) continue;
    auto text = detail::utf8_payload(*payload);
    if (!text) continue;
    out.push_back({std::move(row.group_id), std::move(*text), row.at_ms});
  }
  return out;
}

}  // namespace qv::store
