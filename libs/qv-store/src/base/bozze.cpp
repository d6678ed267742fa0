/*
 * Stores sealed drafts in whichever table a DraftTable describes, which supplies the SQL and the
 * way to read a row's key. Sealing makes the scope's key if there is none yet, while listing only
 * looks keys up and skips the drafts it cannot open.
 */
#include "base/bozze.hpp"

#include "qv/store/base/sealed_blob.hpp"

namespace qv::store::detail {

Result<void> draft_remove(Store& store, const DraftTable& table, const ChiaveDelleRighe& row_id) {
  QV_TRY(auto stmt, store.connection().prepare(table.remove));
  stmt.bind(1, row_id);
  return stmt.run();
}

Result<void> draft_seal(Store& store, const DraftTable& table, const ChiaveDelleRighe& row_id, const KeyScope& scope,
                        ByteView payload, std::int64_t at_ms) {
  QV_TRY(auto key, scope_key_get_or_create(store, scope));
  auto sealed = seal_blob(key.expose(), payload, store.random());
  QV_TRY(auto stmt, store.connection().prepare(table.replace));
  // The table's replace statement must take its parameters in this order: row id, sealed bytes,
  // time.
  stmt.bind_all(row_id, sealed, at_ms);
  return stmt.run();
}

Result<std::vector<OpenedDraft>> drafts_opened(Store& store, const DraftTable& table) {
  struct Row {
    DraftKey key;
    Bytes sealed;
    std::int64_t at_ms;
  };
  // All rows are gathered first, so that the list statement is done with before the key lookups
  // below start.
  std::vector<Row> rows;
  {
    QV_TRY(auto stmt, store.connection().prepare(table.list));
    QV_TRY(rows, stmt.collect([&](const Statement& s) -> Result<Row> {
      Row r;
      QV_TRY(r.key, table.key_of(store, s));
      QV_TRY(r.sealed, s.blob(1));
      QV_TRY(r.at_ms, s.i64(2));
      return r;
    }));
  }
  std::vector<OpenedDraft> out;
  for (auto& row : rows) {
    QV_TRY(auto key, key_slot_lookup(store, row.key.key_idx));
    if (!key) continue;
    auto payload = open_sealed_blob(key->expose(), row.sealed);
    if (!payload) continue;
    out.push_back({std::move(row.key.row_id), std::move(*payload), row.at_ms});
  }
  return out;
}

}  // namespace qv::store::detail
