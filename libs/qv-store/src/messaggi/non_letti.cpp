#include "qv/store/messaggi/non_letti.hpp"

#include "qv/store/base/meta.hpp"

namespace qv::store {

namespace {

constexpr std::string_view kDisagreeSql =
    "SELECT EXISTS (SELECT 1 FROM non_letti_dalle_righe v LEFT JOIN non_letti n ON n.peer_idx = v.peer_idx\n"
    "               WHERE n.peer_idx IS NULL OR n.tutti != v.tutti OR n.fuori_registro != v.fuori_registro)\n"
    "    OR EXISTS (SELECT 1 FROM non_letti WHERE (tutti != 0 OR fuori_registro != 0)\n"
    "               AND peer_idx NOT IN (SELECT peer_idx FROM non_letti_dalle_righe))";

constexpr std::string_view kRebuildSql =
    "DELETE FROM non_letti;\n"
    "INSERT INTO non_letti (peer_idx, tutti, fuori_registro)\n"
    "SELECT peer_idx, tutti, fuori_registro FROM non_letti_dalle_righe;";

}  // namespace

Result<bool> unread_counts_repair(Store& store) {
  {
    QV_TRY(auto stmt, store.connection().prepare(kDisagreeSql));
    QV_TRY_VOID(stmt.require_row());
    QV_TRY(auto disagree, stmt.i64(0));
    if (disagree == 0) return false;
  }
  QV_TRY_VOID(in_write_transaction(store, [](Store& s) { return s.connection().exec(kRebuildSql); }));
  return true;
}

}  // namespace qv::store
