/*
 * Walks all rows of the messages table for export, grouped by conversation and oldest first, with
 * each body handed over still sealed. export_rows_start prepares the statement, and
 * export_row_next steps it once per call until it returns an empty optional.
 */
#include "qv/store/messaggi/esportazione_messaggi.hpp"

namespace qv::store::detail {

Result<Statement> export_rows_start(Store& store) {
  return store.connection().prepare(
      "SELECT id, peer_idx, outgoing, sealed_body, at_ms, state, expires_at FROM messages\n"
      "ORDER BY peer_idx ASC, at_ms ASC, id ASC");
}

Result<std::optional<std::pair<PeerMessageRow, Bytes>>> export_row_next(Statement& rows) {
  using Out = std::optional<std::pair<PeerMessageRow, Bytes>>;
  QV_TRY(bool more, rows.step());
  if (!more) return Out{};
  PeerMessageRow row;
  // Column numbers follow the SELECT list in export_rows_start.
  QV_TRY(row.id, rows.i64(0));
  row.peer_idx = indice_cieco_at(rows, 1);
  QV_TRY(auto outgoing, rows.i64(2));
  row.outgoing = outgoing != 0;
  QV_TRY(auto sealed, rows.blob(3));
  QV_TRY(row.at_ms, rows.i64(4));
  QV_TRY(row.state, rows.text(5));
  QV_TRY(row.expires_at, rows.opt_i64(6));
  return Out(std::pair(std::move(row), std::move(sealed)));
}

}  // namespace qv::store::detail
