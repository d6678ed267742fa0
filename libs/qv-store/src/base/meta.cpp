#include "qv/store/base/meta.hpp"

#include <sqlite3.h>

#include "qv/store/base/sealed_blob.hpp"
#include "qv/protocol/comune/utf8.hpp"

namespace qv::store {

namespace {

// On the path of a new contact's first message: prepared ahead when a session starts.
const SqlAnticipata kTogliLaChiave{"DELETE FROM meta WHERE k = ?1"};

}  // namespace

Result<std::optional<Bytes>> meta_get_sealed(Store& store, std::string_view key) {
  QV_TRY(auto stmt, store.connection().prepare("SELECT v FROM meta WHERE k = ?1"));
  stmt.bind(1, key);
  QV_TRY(bool row, stmt.step());
  if (!row) return std::optional<Bytes>{};
  QV_TRY(auto sealed, stmt.blob(0));
  return std::optional<Bytes>(std::move(sealed));
}

Result<std::optional<SecretBytes>> meta_get(Store& store, std::string_view key) {
  QV_TRY(auto sealed, meta_get_sealed(store, key));
  if (!sealed) return std::optional<SecretBytes>{};
  QV_TRY(auto payload, open_sealed_blob(store.root_key(), *sealed));
  return std::optional<SecretBytes>(std::move(payload));
}

Result<void> meta_put(Store& store, std::string_view key, ByteView payload) {
  auto sealed = seal_blob(store.root_key(), payload, store.random());
  QV_TRY(auto stmt, store.connection().prepare("INSERT OR REPLACE INTO meta (k, v) VALUES (?1, ?2)"));
  stmt.bind_all(key, sealed);
  return stmt.run();
}

Result<void> meta_delete(Store& store, std::string_view key) {
  QV_TRY(auto stmt, store.connection().prepare(kTogliLaChiave));
  stmt.bind(1, key);
  return stmt.run();
}

Result<std::vector<std::string>> meta_keys_with_prefix(Store& store, std::string_view prefix) {
  QV_TRY(auto stmt, store.connection().prepare("SELECT k FROM meta WHERE k GLOB ?1 ORDER BY k"));
  stmt.bind(1, std::string(prefix) + "*");
  return stmt.collect([](const Statement& row) { return row.text(0); });
}

Result<void> liste_put(Store& store, std::optional<ByteView> value) {
  if (value) return meta_put(store, "liste", *value);
  return meta_delete(store, "liste");
}

Result<std::optional<std::string>> kt_alarm_get(Store& store) {
  using Out = std::optional<std::string>;
  std::optional<std::string> plain;
  Bytes sealed;
  {
    QV_TRY(auto stmt, store.connection().prepare("SELECT typeof(v) = 'text', v FROM meta WHERE k = 'kt_alarm'"));
    QV_TRY(bool row, stmt.step());
    if (!row) return Out{};
    QV_TRY(auto plain_text, stmt.i64(0));
    if (plain_text != 0) {
      QV_TRY(plain, stmt.text(1));
    } else {
      QV_TRY(sealed, stmt.blob(1));
    }
  }
  // Alarms raised by older versions were kept unsealed: the first read seals them, unless the
  // alarm was cleared meanwhile.
  if (plain) {
    QV_TRY(auto stmt, store.connection().prepare("UPDATE meta SET v = ?1 WHERE k = 'kt_alarm' AND v = ?2"));
    stmt.bind_all(seal_blob(store.root_key(), as_bytes(*plain), store.random()), *plain);
    QV_TRY_VOID(stmt.run());
    return plain;
  }
  QV_TRY(auto opened, open_sealed_blob(store.root_key(), sealed));
  std::string text(opened.begin(), opened.end());
  if (!protocol::is_utf8(text)) return std::unexpected(StoreError::cannot_open());
  return Out(std::move(text));
}

Result<bool> store_is_blank(Store& store) {
  {
    QV_TRY(auto stmt, store.connection().prepare("SELECT COUNT(*) FROM messages"));
    QV_TRY_VOID(stmt.require_row());
    QV_TRY(auto count, stmt.i64(0));
    if (count != 0) return false;
  }
  QV_TRY(auto identity, meta_get(store, "identity"));
  return !identity.has_value();
}

namespace detail {

// The key cache outlives transactions: another connection's commit is seen by the data version
// at the next lookup, and only a rollback takes back keys this one cached.
namespace {

// From the statement cache: a batch run through exec is parsed again each time, and every
// delivery opens and ends a transaction.
Result<void> run_prepared(Store& store, std::string_view sql) {
  QV_TRY(auto stmt, store.connection().prepare(sql));
  return stmt.run();
}

}  // namespace

Result<void> transaction_begin_immediate(Store& store) {
  QV_TRY_VOID(run_prepared(store, "BEGIN IMMEDIATE"));
  store.note_write_transaction(true);
  return {};
}

Result<void> transaction_begin_read(Store& store) { return run_prepared(store, "BEGIN DEFERRED"); }

Result<void> transaction_finish(Store& store, bool body_ok) {
  store.note_write_transaction(false);
  Result<void> committed;
  if (body_ok) committed = run_prepared(store, "COMMIT");
  const bool still_open = !store.connection().autocommit();
  if (still_open) (void)run_prepared(store, "ROLLBACK");
  if (!body_ok || !committed || still_open) key_cache_clear(store);
  return committed;
}

Result<void> savepoint_begin(Store& store) { return run_prepared(store, "SAVEPOINT passo"); }

Result<void> savepoint_finish(Store& store, bool step_ok) {
  if (step_ok) return run_prepared(store, "RELEASE passo");
  key_cache_clear(store);
  QV_TRY_VOID(run_prepared(store, "ROLLBACK TO passo"));
  return run_prepared(store, "RELEASE passo");
}

namespace {
constexpr std::int64_t kSynchronousNormal = 1;
}  // namespace

Result<std::int64_t> synchronous_lower_to_normal(Store& store) {
  // A store in memory waits for no disk whatever its level: the pragma would be two statements
  // more for each commit.
  if (store.connection().in_memory()) return kSynchronousNormal;
  QV_TRY(auto level, pragma_synchronous_get(store.connection()));
  if (level > kSynchronousNormal) QV_TRY_VOID(pragma_synchronous_set(store.connection(), kSynchronousNormal));
  return level;
}

Result<void> synchronous_restore(Store& store, std::int64_t level) {
  if (level <= kSynchronousNormal) return {};
  return pragma_synchronous_set(store.connection(), level);
}

}  // namespace detail

Result<void> sync_unsynced_commits(Store& store) {
  QV_TRY_VOID(store.connection().check_journal_holds_commits());
  if (!store.unsynced_commits()) return {};
  sqlite3_file* log = nullptr;
  if (sqlite3_file_control(store.connection().handle(), "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK) {
    return std::unexpected(database_error(store.connection().handle()));
  }
  // The flags a commit that waits for the disk syncs the log with.
  if (log != nullptr && log->pMethods != nullptr && log->pMethods->xSync(log, SQLITE_SYNC_NORMAL) != SQLITE_OK) {
    return std::unexpected(StoreError::io("il registro del magazzino non arriva sul disco"));
  }
  store.note_log_synced();
  return {};
}

}  // namespace qv::store
