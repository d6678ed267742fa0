/*
 * Empties the whole store and clears what a wipe or an upgrade leaves behind in the write-ahead
 * log and the database file. The row of store_maintenance marks that work as owed: a wipe renews
 * it inside its own transaction, and a run deletes it only after the log has been copied whole. A
 * crash or a busy database in between leaves the row in place for a later run.
 */
#include "qv/store/base/recupero.hpp"

#include <array>

#include <sqlite3.h>

#include "qv/crypto/uuid.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/log.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/base/ripulitore.hpp"
#include "base/verifica.hpp"

namespace qv::store {

namespace {

// session_kem_keys goes before the sessions it references, and non_letti goes last because the
// triggers on letture write rows into it as theirs are deleted. store_maintenance is not listed,
// so the token renewed by the wipe survives it.
constexpr std::array<std::string_view, 32> kWipedTables = {
    "DELETE FROM messages",          "DELETE FROM session_kem_keys", "DELETE FROM sessions",
    "DELETE FROM contacts",          "DELETE FROM device_lists",
    "DELETE FROM seen_policies",     "DELETE FROM reactions",
    "DELETE FROM group_reactions",   "DELETE FROM group_votes",
    "DELETE FROM group_messages",    "DELETE FROM groups",
    "DELETE FROM outbox",            "DELETE FROM letture",
    "DELETE FROM read_marks",        "DELETE FROM meta",
    "DELETE FROM prekey_secrets",    "DELETE FROM mls_state",
    "DELETE FROM drafts",            "DELETE FROM group_drafts",
    "DELETE FROM stickers",          "DELETE FROM peer_access_keys",
    "DELETE FROM peer_access_dal_messaggio", "DELETE FROM conversation_timers",
    "DELETE FROM group_timers",      "DELETE FROM niente_schermate",
    "DELETE FROM kt_checkpoint",     "DELETE FROM conversazioni_azzerate",
    "DELETE FROM recisi",            "DELETE FROM buste_viste",
    "DELETE FROM senza_frame",       "DELETE FROM registro_chiamate",
    "DELETE FROM non_letti",
};

}  // namespace

Result<bool> log_copy_whole(Store& store) {
  std::unique_lock<std::mutex> copia;
  if (store.ripulitore() != nullptr) copia = store.ripulitore()->ferma();
  QV_TRY_VOID(store.connection().check_journal_before_copy());
  QV_TRY(auto stmt, store.connection().prepare("PRAGMA wal_checkpoint(TRUNCATE)"));
  QV_TRY_VOID(stmt.require_row());
  QV_TRY(auto busy, stmt.i64(0));
  // Column 0 is 1 when another connection kept the checkpoint from finishing; that gives false,
  // not an error.
  return busy == 0;
}

Result<void> maintenance_token_renew(Store& store) {
  auto token = Uuid::random(store.random()).text();
  // On conflict vacuum keeps its value, so a VACUUM still owed stays owed.
  QV_TRY(auto stmt, store.connection().prepare(
                        "INSERT INTO store_maintenance (id, token, vacuum) VALUES (1, ?1, 0)\n"
                        "ON CONFLICT(id) DO UPDATE SET token = excluded.token"));
  stmt.bind(1, token);
  return stmt.run();
}

Result<void> store_maintenance_run(Store& store) {
  auto& conn = store.connection();
  std::string token;
  bool vacuum = false;
  {
    QV_TRY(auto stmt, conn.prepare("SELECT token, vacuum FROM store_maintenance WHERE id = 1"));
    QV_TRY(bool row, stmt.step());
    if (!row) return {};
    QV_TRY(token, stmt.text(0));
    QV_TRY(auto flag, stmt.i64(1));
    vacuum = flag != 0;
  }
  if (vacuum) {
    // The SELECT above has gone out of scope, since VACUUM fails while another statement is
    // running. Its own pages pass through the log, so the copy comes after it.
    QV_TRY_VOID(conn.exec("VACUUM"));
    QV_TRY(auto stmt, conn.prepare("UPDATE store_maintenance SET vacuum = 0 WHERE id = 1 AND token = ?1"));
    stmt.bind(1, token);
    QV_TRY_VOID(stmt.run());
  }
  QV_TRY(bool whole, log_copy_whole(store));
  if (!whole) return std::unexpected(StoreError::database(SQLITE_BUSY, std::string(kWalInAttesa)));
  // With token 'a' read above and 'b' stored by a wipe since, nothing is deleted and that wipe's
  // work stays owed.
  QV_TRY(auto stmt, conn.prepare("DELETE FROM store_maintenance WHERE id = 1 AND token = ?1"));
  stmt.bind(1, token);
  return stmt.run();
}

void maintenance_run_logged(Store& store) {
  auto run = store_maintenance_run(store);
  if (!run)
    log_event({"warn", "qv_store::store::recupero", "pulizia dei residui locali differita alla prossima apertura",
               run.error().text()});
}

Result<void> store_wipe_all(Store& store) {
  auto& conn = store.connection();
  QV_TRY_VOID(conn.exec("BEGIN IMMEDIATE"));
  auto body = [&]() -> Result<void> {
    QV_TRY_VOID(maintenance_token_renew(store));
    QV_TRY_VOID(key_slots_wipe(store));
    for (auto sql : kWipedTables) QV_TRY_VOID(conn.exec(sql));
    // The check value goes with meta; the same root key stays the store's key.
    QV_TRY_VOID(root_check_put(store));
    return conn.exec("COMMIT");
  }();
  if (!conn.autocommit()) (void)conn.exec("ROLLBACK");
  if (!body) return body;
  // The wipe is already committed here, so a failed clean-up is logged and not returned.
  maintenance_run_logged(store);
  return {};
}

}  // namespace qv::store
