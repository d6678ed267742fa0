/*
 * Reads and writes the rows of group_messages, leaving the content sealed on the way out. A read
 * first looks up the group's scope key and returns it together with the sealed rows, so the caller
 * can open them; without a key it returns no rows and skips the query. The search functions are
 * the exception: they hand out a running statement that the caller steps row by row and look up no
 * key. Inserting seals the record, works out its expiry from the group's timer and notes outgoing
 * rows still being sent.
 */
#include "qv/store/gruppi/messaggi_di_gruppo.hpp"

#include <algorithm>
#include <limits>

#include "qv/store/gruppi/reazioni_di_gruppo.hpp"
#include "qv/store/messaggi/righe.hpp"

namespace qv::store {

namespace {

// read_row takes these columns by position, so the order here and there must change together.
constexpr std::string_view kRowColumns = "SELECT id, outgoing, sealed, at_ms, state, expires_at FROM group_messages";

// SQLite takes a negative LIMIT as no limit, and a plain cast of a value above the signed range
// would turn negative. The largest unsigned value therefore becomes the largest signed one.
std::int64_t clamp_limit(std::uint64_t limit) {
  return static_cast<std::int64_t>(
      std::min<std::uint64_t>(limit, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
}

// The six columns in the order of every row read, from column `first` on.
Result<detail::SealedGroupRow> read_row(const Statement& s, std::string_view group_id, int first = 0) {
  QV_TRY(auto columns, read_message_row(s, first));
  detail::SealedGroupRow out;
  out.row = {columns.id, std::string(group_id), columns.outgoing != 0, columns.at_ms, std::move(columns.state),
             columns.expires_at};
  out.sealed = std::move(columns.sealed);
  return out;
}

// Runs the query only when the group has a key; binds through `bind`.
template <typename Bind>
Result<detail::GroupRows> keyed_rows(Store& store, std::string_view group_id, std::string_view sql, Bind&& bind,
                                     bool reverse) {
  detail::GroupRows out;
  QV_TRY(out.key, scope_key_get(store, scope_gruppo(group_id)));
  // No key means that nothing could be opened, so the result is empty and not an error.
  if (!out.key) return out;
  QV_TRY(auto stmt, store.connection().prepare(sql));
  bind(stmt);
  QV_TRY(out.rows, stmt.collect([&](const Statement& s) { return read_row(s, group_id); }));
  // The paged queries sort newest first so that LIMIT keeps the latest rows; reversing hands them
  // over oldest first.
  if (reverse) std::reverse(out.rows.begin(), out.rows.end());
  return out;
}

}  // namespace

Result<std::int64_t> group_message_insert(Store& store, const NewGroupMessageRow& message) {
  QV_TRY(auto key, scope_key_get_or_create(store, scope_gruppo(message.group_id)));
  auto blob = seal_blob(key.expose(), as_bytes(message.record), store.random());
  QV_TRY(auto seconds, group_timer_get(store, message.group_id));
  std::optional<std::int64_t> expires_at;
  // A timer of 0 leaves expires_at NULL, so the message does not expire. With 30 seconds, a
  // message at 1000 expires at 31000.
  if (seconds != 0) {
    // A time near the end of the range saturates rather than wrapping into the past.
    auto lifetime = static_cast<std::int64_t>(seconds) * 1000;
    auto max = std::numeric_limits<std::int64_t>::max();
    expires_at = message.at_ms > max - lifetime ? max : message.at_ms + lifetime;
  }
  {
    QV_TRY(auto stmt, store.connection().prepare(
                          "INSERT INTO group_messages (group_id, outgoing, sealed, at_ms, state, expires_at, da_annunciare)\n"
                          "             VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
    stmt.bind_all(message.group_id, message.outgoing ? 1 : 0, blob, message.at_ms, message.state, expires_at,
                  message.da_annunciare ? std::optional<std::int64_t>(1) : std::nullopt);
    QV_TRY_VOID(stmt.run());
  }
  // Taken before the insert into senza_frame, which could change the connection's last row id.
  auto id = store.connection().last_insert_rowid();
  // Only outgoing rows that start as "in_invio" are entered in senza_frame, with gruppo set to 1;
  // a pair already present is left alone.
  if (message.outgoing && message.state == "in_invio") {
    QV_TRY(auto stmt, store.connection().prepare("INSERT OR IGNORE INTO senza_frame (gruppo, riga) VALUES (1, ?1)"));
    stmt.bind(1, id);
    QV_TRY_VOID(stmt.run());
  }
  return id;
}

// Moves a message out of "in_invio" just once: a second call, or one for a row in another state,
// matches nothing and returns false.
Result<bool> group_message_state_cas(Store& store, std::int64_t id, std::string_view state) {
  QV_TRY(auto stmt, store.connection().prepare("UPDATE group_messages SET state = ?2 WHERE id = ?1 AND state = ?3"));
  stmt.bind_all(id, state, "in_invio");
  QV_TRY_VOID(stmt.run());
  return store.connection().changes() == 1;
}

Result<std::uint64_t> group_unread_count(Store& store, std::string_view group_id, std::int64_t after_ms,
                                         std::uint64_t window) {
  QV_TRY(auto key, scope_key_get(store, scope_gruppo(group_id)));
  if (!key) return std::uint64_t{0};
  // The window is cut before the filter, so it limits the rows looked at and not the unread ones.
  // With a window of 3 and the newest rows being one outgoing and then five incoming, the count is
  // at most 2.
  QV_TRY(auto stmt, store.connection().prepare(
                        "SELECT COUNT(*) FROM (\n"
                        "                SELECT outgoing, at_ms FROM group_messages\n"
                        "                 WHERE group_id = ?1 ORDER BY at_ms DESC, id DESC LIMIT ?2\n"
                        "             ) WHERE outgoing = 0 AND at_ms > ?3"));
  stmt.bind_all(group_id, clamp_limit(window), after_ms);
  QV_TRY_VOID(stmt.require_row());
  QV_TRY(auto count, stmt.i64(0));
  return static_cast<std::uint64_t>(count);
}

namespace detail {

// The id breaks ties between equal times, so the page has a fixed order.
Result<GroupRows> group_rows_page(Store& store, std::string_view group_id, std::uint64_t limit) {
  static const std::string sql =
      std::string(kRowColumns) + "\n             WHERE group_id = ?1 ORDER BY at_ms DESC, id DESC LIMIT ?2";
  return keyed_rows(
      store, group_id, sql, [&](Statement& s) { s.bind_all(group_id, clamp_limit(limit)); }, true);
}

Result<GroupRows> group_rows_before(Store& store, std::string_view group_id, std::optional<GroupCursor> cursor,
                                    std::uint64_t limit) {
  static const std::string dal_fondo =
      std::string(kRowColumns) + "\n             WHERE group_id = ? ORDER BY at_ms DESC, id DESC LIMIT ?";
  // Continues strictly before the cursor in the order of time, then id. For a cursor at 1000 with
  // id 7, the rows (1000, 6) and (999, 50) follow, while (1000, 7) itself is not repeated.
  static const std::string prima_del_cursore =
      std::string(kRowColumns) +
      "\n             WHERE group_id = ? AND (at_ms < ? OR (at_ms = ? AND id < ?)) ORDER BY at_ms DESC, id DESC LIMIT ?";
  const std::string& sql = cursor ? prima_del_cursore : dal_fondo;
  return keyed_rows(
      store, group_id, sql,
      [&](Statement& s) {
        // Each bare ? is a parameter of its own, so the cursor's time is bound twice and the
        // position of the limit depends on whether there is a cursor.
        int index = 1;
        s.bind(index++, group_id);
        if (cursor) {
          s.bind(index++, cursor->at_ms);
          s.bind(index++, cursor->at_ms);
          s.bind(index++, cursor->id);
        }
        s.bind(index, clamp_limit(limit));
      },
      true);
}

// The group is part of the condition, so an id that belongs to another group finds no row and is
// not paired with the wrong key.
Result<GroupRows> group_row_get(Store& store, std::string_view group_id, std::int64_t id) {
  static const std::string sql = std::string(kRowColumns) + "\n                 WHERE id = ?1 AND group_id = ?2";
  return keyed_rows(
      store, group_id, sql, [&](Statement& s) { s.bind_all(id, group_id); }, false);
}

Result<GroupRows> group_incoming_recent(Store& store, std::string_view group_id) {
  GroupRows out;
  QV_TRY(out.key, scope_key_get(store, scope_gruppo(group_id)));
  if (!out.key) return out;
  // Goes by id, that is by order of insertion, and not by at_ms, so a message that arrives late
  // with an old time still falls within the window. Only sealed is filled in; the other fields of
  // each row keep their defaults.
  QV_TRY(auto stmt, store.connection().prepare("SELECT sealed FROM group_messages\n"
                                               "             WHERE group_id = ?1 AND outgoing = 0\n"
                                               "             ORDER BY id DESC LIMIT ?2"));
  stmt.bind_all(group_id, kUidSeenWindow);
  QV_TRY(out.rows, stmt.collect([](const Statement& s) -> Result<SealedGroupRow> {
    SealedGroupRow row;
    QV_TRY(row.sealed, s.blob(0));
    return row;
  }));
  return out;
}

Result<GroupRows> group_rows_all(Store& store, std::string_view group_id) {
  GroupRows out;
  QV_TRY(out.key, scope_key_get(store, scope_gruppo(group_id)));
  if (!out.key) return out;
  // Selects only what is needed to open and find a row again: id, group and sealed content. The
  // remaining fields stay at their defaults and the order is unspecified; group_rows_all_columns
  // fills in the others.
  QV_TRY(auto stmt, store.connection().prepare("SELECT id, sealed FROM group_messages WHERE group_id = ?1"));
  stmt.bind(1, group_id);
  QV_TRY(out.rows, stmt.collect([&](const Statement& s) -> Result<SealedGroupRow> {
    SealedGroupRow row;
    QV_TRY(row.row.id, s.i64(0));
    QV_TRY(row.sealed, s.blob(1));
    row.row.group_id = std::string(group_id);
    return row;
  }));
  return out;
}

Result<GroupRows> group_rows_all_columns(Store& store, std::string_view group_id) {
  static const std::string sql = std::string(kRowColumns) + "\nWHERE group_id = ?1";
  return keyed_rows(
      store, group_id, sql, [&](Statement& s) { s.bind(1, group_id); }, false);
}

Result<void> group_row_reseal(Store& store, std::int64_t id, ByteView sealed) {
  QV_TRY(auto stmt, store.connection().prepare(
                        "UPDATE group_messages SET sealed = ?1, trascrizione = NULL WHERE id = ?2"));
  stmt.bind_all(sealed, id);
  return stmt.run();
}

// Returns the bound statement before its first step, so that a search can stop early without
// loading the whole group. The caller keeps it and passes it to group_search_row.
Result<Statement> group_search_start(Store& store, std::string_view group_id) {
  QV_TRY(auto stmt, store.connection().prepare(
                        "SELECT id, group_id, outgoing, sealed, at_ms, state, expires_at FROM group_messages\n"
                        "             WHERE group_id = ?1 ORDER BY at_ms DESC, id DESC"));
  stmt.bind(1, group_id);
  return stmt;
}

// Each call advances the statement by one row; no value means that the rows have run out.
Result<std::optional<SealedGroupRow>> group_search_row(Statement& query) {
  QV_TRY(bool more, query.step());
  if (!more) return std::optional<SealedGroupRow>{};
  QV_TRY(auto out, group_search_columns(query));
  return std::optional<SealedGroupRow>(std::move(out));
}

// Here group_id is column 1, which shifts the later columns by one compared with kRowColumns, so
// read_row cannot be used. The statement must already stand on a row.
Result<SealedGroupRow> group_search_columns(const Statement& query) {
  SealedGroupRow out;
  QV_TRY(out.row.id, query.i64(0));
  QV_TRY(out.row.group_id, query.text(1));
  QV_TRY(auto outgoing, query.i64(2));
  out.row.outgoing = outgoing != 0;
  QV_TRY(out.sealed, query.blob(3));
  QV_TRY(out.row.at_ms, query.i64(4));
  QV_TRY(out.row.state, query.text(5));
  QV_TRY(out.row.expires_at, query.opt_i64(6));
  return out;
}

}  // namespace detail

}  // namespace qv::store
