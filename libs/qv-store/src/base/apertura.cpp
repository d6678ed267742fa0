#include <sys/stat.h>

#include <sqlite3.h>

#include <filesystem>

#include <fmt/format.h>

#include "qv/store/base/cartella_senza_link.hpp"
#include "qv/store/base/chiusura.hpp"
#include "qv/store/base/log.hpp"
#include "qv/store/base/migrazioni.hpp"
#include "qv/store/base/recupero.hpp"
#include "qv/store/base/ripulitore.hpp"
#include "qv/store/base/schema.hpp"
#include "qv/store/base/store.hpp"
#include "qv/store/messaggi/non_letti.hpp"
#include "base/verifica.hpp"

namespace qv::store {

namespace {

constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
static_assert(kOpenFlags == 32838);

constexpr int kBusyTimeoutMs = 5000;
constexpr int kBusyPauseMs = 10;
// A log grown under a reader that held its read keeps its size until the close unless bounded:
// the first commit after a copy that left nothing in it starts it over no longer than this, four
// times what SQLite's own threshold for a copy lets it reach.
constexpr std::string_view kConnectionPragmas =
    "PRAGMA journal_mode = WAL; PRAGMA busy_timeout = 5000; PRAGMA secure_delete = ON; "
    "PRAGMA journal_size_limit = 16777216;";
// Our SQLite is not built with the options the store was written against: these restore them.
constexpr std::string_view kBuildPragmas =
    "PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON; PRAGMA recursive_triggers = OFF; "
    "PRAGMA auto_vacuum = NONE; PRAGMA temp_store = DEFAULT;";

// Switching a new file to WAL needs a lock that another opening process may hold, and SQLite
// reports that at once instead of calling its busy handler: wait for it as long as for any lock.
Result<void> connection_settings(Connection& connection) {
  for (int waited = 0;; waited += kBusyPauseMs) {
    auto set = connection.exec(kConnectionPragmas);
    if (set || (set.error().sqlite_code & 0xff) != SQLITE_BUSY || waited >= kBusyTimeoutMs) return set;
    sqlite3_sleep(kBusyPauseMs);
  }
}

// A store file that has lost its content is not a new store: the data it held is gone, and
// starting over on it would hide that. A file another process has just created is empty too,
// until that process switches it to WAL a moment later: an empty file counts as emptied only
// once it has stayed so as long as a lock is waited for.
Result<void> refuse_emptied_file(std::string_view path) {
  if (path == ":memory:") return {};
  for (int waited = 0;; waited += kBusyPauseMs) {
    std::error_code ec;
    auto size = std::filesystem::file_size(std::filesystem::path(path), ec);
    if (ec || size != 0) return {};
    if (waited >= kBusyTimeoutMs) break;
    sqlite3_sleep(kBusyPauseMs);
  }
  return std::unexpected(StoreError::emptied_file(path));
}

// SQLite follows a link at the store's own name and keeps its journals beside the file the link
// names, so that a database of the user's outside would become the store, or a dangling link make
// a new one outside; it opens its journals and its shared index through no link, and then says only
// that the file does not open. A hard link at any of them would have SQLite write into a file of
// the user's, or take it for the store. A link of either kind is said as what it is.
Result<void> refuse_linked_files(std::string_view path) {
  if (path == ":memory:") return {};
  const std::filesystem::path file(path);
  auto cartella = CartellaSenzaLink::open_chosen(file.parent_path());
  if (!cartella) return {};
  for (auto suffix : {"", "-journal", "-wal", "-shm"}) {
    const std::string nome = file.filename().string() + suffix;
    auto st = cartella->status_of(nome);
    if (st && CartellaSenzaLink::is_link(*st)) return std::unexpected(StoreError::linked_file(path, nome));
  }
  return {};
}

// SQLite's quick check reads every page before anything is written: a damaged store is
// refused whole instead of being written into.
Result<void> quick_check(Connection& connection, std::string_view path) {
  sqlite3_busy_timeout(connection.handle(), kBusyTimeoutMs);
  QV_TRY(auto stmt, connection.prepare("PRAGMA quick_check(1)"));
  QV_TRY(bool row, stmt.step());
  if (!row) return std::unexpected(StoreError::damaged_file(path, "nessuna risposta al controllo"));
  QV_TRY(auto verdict, stmt.text(0));
  if (verdict != "ok") return std::unexpected(StoreError::damaged_file(path, verdict));
  return {};
}

Result<Store> open_checked(Connection connection, SecretKey32 root_key, RandomSource& rng) {
  QV_TRY_VOID(connection_settings(connection));
  QV_TRY_VOID(connection.exec(kBuildPragmas));
  QV_TRY_VOID(root_key_verify(connection, root_key.expose()));
  QV_TRY_VOID(migrate_schema(connection, schema_steps()));
  QV_TRY_VOID(connection.exec(kRegistroChiamateSql));

  Store store(std::move(root_key), std::move(connection), rng);
  QV_TRY_VOID(root_check_put(store));
  QV_TRY_VOID(impegna_chiave_account(store));
  QV_TRY_VOID(reindex_chi(store));
  QV_TRY_VOID(allarga_segnaposto(store));
  QV_TRY_VOID(risigilla_gruppi(store));
  QV_TRY_VOID(indicizza_uid(store));
  QV_TRY_VOID(sposta_annunci(store));
  QV_TRY_VOID(unread_counts_repair_once(store));
  maintenance_run_logged(store);
  return store;
}

// A file left as a clean close left it needs no quick check, whose cost grows with the store;
// damage SQLite meets on the pages the open reads is still a damaged store, and damage met on
// any page later in the run leaves the next open to check them all and to refuse the file the
// run found damaged, however whole its pages read. Until the open has found the
// file whole and done, a refused store keeps its journal as it found it.
Result<Store> open_at(std::string_view path, SecretKey32 root_key, RandomSource& rng) {
  const bool in_memory = path == ":memory:";
  QV_TRY_VOID(refuse_linked_files(path));
  QV_TRY_VOID(refuse_emptied_file(path));
  const bool clean_start = !in_memory && closed_cleanly(path);
  QV_TRY(auto connection, Connection::open(path, kOpenFlags));
  if (!in_memory) connection.on_damage([store_path = std::string(path)](const StoreError&) { remember_damage(store_path); });
  QV_TRY_VOID(connection.fold_journal_on_close(false));
  if (!clean_start) QV_TRY_VOID(quick_check(connection, path));
  if (!in_memory && damage_remembered(path)) return std::unexpected(StoreError::damaged_in_a_run(path));
  QV_TRY(auto store, open_checked(std::move(connection), std::move(root_key), rng));
  QV_TRY_VOID(store.connection().fold_journal_on_close(true));
  if (!in_memory) {
    if (auto ripulitore = Ripulitore::avvia(store.connection(), path, kOpenFlags)) {
      store.ripulisci_con(std::move(*ripulitore));
    } else {
      log_event({"warn", "qv_store::store::apertura", "il registro si ricopia nel file a ogni commit che lo allunga",
                 ripulitore.error().text()});
    }
    store.mark_clean_close_at(std::string(path));
  }
  return store;
}

}  // namespace

Result<Store> store_open(std::string_view path, SecretKey32 root_key, RandomSource& rng) {
  return open_at(path, std::move(root_key), rng);
}

Result<Store> store_open_in_memory(SecretKey32 root_key, RandomSource& rng) {
  return open_at(":memory:", std::move(root_key), rng);
}

}  // namespace qv::store
