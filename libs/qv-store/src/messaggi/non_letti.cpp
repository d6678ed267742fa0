/*
 * Checks the kept unread counters against the message rows and rebuilds them when they disagree.
 * One query tells whether a counter is wrong or absent, and only then is the table refilled,
 * inside a write transaction. The once form stores the schema version it last checked in the meta
 * table, so the check is repeated only when that version differs.
 */
#include "qv/store/messaggi/non_letti.hpp"

#include <string>

#include "base/decimale.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/base/schema.hpp"

namespace qv::store {

namespace {

// Counted per kept counter over the index of incoming rows, so the cost follows the unread
// rows, not the whole history; the conversations without a counter are found by stepping from
// one to the next in that index; the call register is small and read from its own side.
constexpr std::string_view kDisagreeSql =
    "WITH RECURSIVE conversazioni (peer_idx) AS (\n"
    "  SELECT MIN(peer_idx) FROM messages\n"
    "  WHERE outgoing = 0 AND state NOT IN ('di_sistema', 'riga_di_chiamata', 'chiamata_doppia')\n"
    "  UNION ALL\n"
    "  SELECT (SELECT MIN(peer_idx) FROM messages\n"
    "          WHERE outgoing = 0 AND state NOT IN ('di_sistema', 'riga_di_chiamata', 'chiamata_doppia')\n"
    "            AND peer_idx > c.peer_idx)\n"
    "  FROM conversazioni c WHERE c.peer_idx IS NOT NULL),\n"
    "nel_registro AS MATERIALIZED (\n"
    "  SELECT m.peer_idx AS peer_idx, COUNT(*) AS quanti\n"
    "  FROM registro_chiamate r CROSS JOIN messages m ON m.id = r.id\n"
    "  WHERE m.outgoing = 0 AND m.state NOT IN ('di_sistema', 'riga_di_chiamata', 'chiamata_doppia')\n"
    "    AND m.at_ms > COALESCE((SELECT fino_a_ms FROM letture WHERE peer_idx = m.peer_idx), 0)\n"
    "  GROUP BY m.peer_idx)\n"
    "SELECT EXISTS (\n"
    "  SELECT 1 FROM non_letti n\n"
    "  WHERE n.tutti != (SELECT COUNT(*) FROM messages m\n"
    "                    WHERE m.peer_idx = n.peer_idx AND m.outgoing = 0\n"
    "                      AND m.state NOT IN ('di_sistema', 'riga_di_chiamata', 'chiamata_doppia')\n"
    "                      AND m.at_ms > COALESCE((SELECT fino_a_ms FROM letture WHERE peer_idx = n.peer_idx), 0))\n"
    "     OR n.tutti - n.fuori_registro\n"
    "        != COALESCE((SELECT quanti FROM nel_registro g WHERE g.peer_idx = n.peer_idx), 0))\n"
    "OR EXISTS (SELECT 1 FROM nel_registro WHERE peer_idx NOT IN (SELECT peer_idx FROM non_letti))\n"
    "OR EXISTS (SELECT 1 FROM conversazioni c WHERE c.peer_idx NOT IN (SELECT peer_idx FROM non_letti)\n"
    "  AND EXISTS (SELECT 1 FROM messages m\n"
    "              WHERE m.peer_idx = c.peer_idx AND m.outgoing = 0\n"
    "                AND m.state NOT IN ('di_sistema', 'riga_di_chiamata', 'chiamata_doppia')\n"
    "                AND m.at_ms > COALESCE((SELECT fino_a_ms FROM letture WHERE peer_idx = c.peer_idx), 0)))";

// The table is emptied first, so counters of conversations that no longer have any go away too.
// Both statements belong in one transaction: a stop between them would leave no counters at all.
constexpr std::string_view kRebuildSql =
    "DELETE FROM non_letti;\n"
    "INSERT INTO non_letti (peer_idx, tutti, fuori_registro)\n"
    "SELECT peer_idx, tutti, fuori_registro FROM non_letti_dalle_righe;";

}  // namespace

// True means a rebuild ran. Example: a conversation has three countable incoming rows after its
// fino_a_ms, one of them in registro_chiamate. The counter must then hold tutti 3 and
// fuori_registro 2, as the query wants 3 - 2 = 1 register row; a stored 3 and 3 gives 0 against 1
// and causes the rebuild.
Result<bool> unread_counts_repair(Store& store) {
  {
    // The block closes this SELECT before the write transaction begins.
    QV_TRY(auto stmt, store.connection().prepare(kDisagreeSql));
    QV_TRY_VOID(stmt.require_row());
    QV_TRY(auto disagree, stmt.i64(0));
    if (disagree == 0) return false;
  }
  QV_TRY_VOID(in_write_transaction(store, [](Store& s) { return s.connection().exec(kRebuildSql); }));
  return true;
}

Result<bool> unread_counts_repair_once(Store& store) {
  QV_TRY(auto version, schema_version(store.connection()));
  QV_TRY(auto checked, meta_get(store, kMetaNonLettiVerificati));
  if (checked) {
    auto text = std::string_view(reinterpret_cast<const char*>(checked->data()), checked->size());
    if (parse_decimal<std::int64_t>(text) == version) return false;
  }
  QV_TRY(auto repaired, unread_counts_repair(store));
  // Written only after the repair has succeeded. A failure returns earlier and leaves the old
  // mark, so the next call checks again.
  QV_TRY_VOID(meta_put(store, kMetaNonLettiVerificati, as_bytes(std::to_string(version))));
  return repaired;
}

}  // namespace qv::store
