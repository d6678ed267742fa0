#include "qv/store/base/sqlite.hpp"

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <sqlite3.h>

#include "base/log_da_copiare.hpp"
#include "qv/protocol/comune/utf8.hpp"

namespace qv::store {

class DannoDelFile {
 public:
  explicit DannoDelFile(std::string path) : path_(std::move(path)) {}

  // Read at every step once a statement would write: a load, and no lock, while nothing is met.
  bool met() const { return met_.load(std::memory_order_acquire); }
  std::optional<StoreError> first() const {
    std::lock_guard l(m_);
    return first_;
  }
  // Records what SQLite found; the error of the first damage met, which every later one reports.
  StoreError note(std::string_view found) {
    std::vector<std::function<void(const StoreError&)>> hooks;
    {
      std::lock_guard l(m_);
      if (first_) return *first_;
      first_ = StoreError::damaged_file(path_, found);
      met_.store(true, std::memory_order_release);
      hooks.swap(hooks_);
    }
    for (auto& hook : hooks) hook(*first_);
    return *first_;
  }
  void on_damage(std::function<void(const StoreError&)> hook) {
    {
      std::lock_guard l(m_);
      if (!first_) {
        hooks_.push_back(std::move(hook));
        return;
      }
    }
    hook(*first_);
  }

 private:
  const std::string path_;
  std::atomic<bool> met_{false};
  mutable std::mutex m_;
  // Set once, under m_; never changed after.
  std::optional<StoreError> first_;
  std::vector<std::function<void(const StoreError&)>> hooks_;
};

struct Statement::Slot {
  sqlite3_stmt* stmt = nullptr;
  bool in_use = false;
};

// Looked up by the caller's text as it is: a copy of it for every statement used was an allocation
// per lookup.
struct SqlHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view sql) const noexcept { return std::hash<std::string_view>{}(sql); }
};

struct Connection::Impl {
  sqlite3* db = nullptr;
  std::unordered_map<std::string, Statement::Slot, SqlHash, std::equal_to<>> cache;
  std::optional<std::int64_t> synchronous;
  // The main database's file never changes under a connection, and every delivery asks.
  bool in_memory = false;
  std::shared_ptr<DannoDelFile> danno;
  // Moved by the commit hook and by the check before an acknowledgement, both within the
  // connection's own calls.
  FramesControllati controllati;
  std::function<void()> commit_observer;

  ~Impl() {
    for (auto& [sql, slot] : cache) sqlite3_finalize(slot.stmt);
    sqlite3_close_v2(db);
  }
};

namespace {

// Filled while the program's statics are made, before any thread runs; only read after.
std::vector<std::string_view>& anticipate() {
  static std::vector<std::string_view> texts;
  return texts;
}

}  // namespace

SqlAnticipata::SqlAnticipata(std::string_view sql) : sql_(sql) { anticipate().push_back(sql); }

StoreError database_error(sqlite3* db) {
  return StoreError::database(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

namespace {

// Damage of the file or of its log, or a read or write of them that the system failed: what a
// page held can no longer be trusted, a log cut under the run being read as an older state.
bool is_damage(int extended) {
  const int primary = extended & 0xff;
  if (primary == SQLITE_IOERR) return extended != SQLITE_IOERR_NOMEM;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// The connection's current error; damage SQLite reports is the file's, for the rest of the run.
StoreError sqlite_failure(sqlite3* db, DannoDelFile& danno) {
  const int extended = sqlite3_extended_errcode(db);
  // A commit the log's check turned back: what it found is the damage noted.
  if (extended == SQLITE_CONSTRAINT_COMMITHOOK && danno.met()) return *danno.first();
  if (!is_damage(extended)) return database_error(db);
  return danno.note(sqlite3_errmsg(db));
}

StoreError column_error(int column, std::string_view wanted) {
  return StoreError::database(SQLITE_MISMATCH,
                              fmt::format("colonna {}: attesa {} di altro tipo", column, wanted));
}

}  // namespace

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(other.stmt_), slot_(other.slot_), danno_(other.danno_), bind_error_(std::move(other.bind_error_)) {
  other.stmt_ = nullptr;
  other.slot_ = nullptr;
}

Statement::~Statement() {
  if (!stmt_) return;
  if (slot_) {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    slot_->in_use = false;
  } else {
    sqlite3_finalize(stmt_);
  }
}

Statement& Statement::bind(int index, std::int64_t value) {
  if (!bind_error_ && sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) bind_error_ = database_error(db_);
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  if (!bind_error_ && sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                          SQLITE_UTF8) != SQLITE_OK)
    bind_error_ = database_error(db_);
  return *this;
}

Statement& Statement::bind(int index, ByteView blob) {
  // A null data pointer would bind NULL instead of an empty blob.
  static const std::uint8_t empty = 0;
  const void* data = blob.empty() ? &empty : blob.data();
  if (!bind_error_ && sqlite3_bind_blob64(stmt_, index, data, blob.size(), SQLITE_TRANSIENT) != SQLITE_OK)
    bind_error_ = database_error(db_);
  return *this;
}

Statement& Statement::bind(int index, Null) {
  if (!bind_error_ && sqlite3_bind_null(stmt_, index) != SQLITE_OK) bind_error_ = database_error(db_);
  return *this;
}

Result<bool> Statement::step() {
  if (bind_error_) return std::unexpected(*bind_error_);
  // Ending a transaction reads as not writing, and a rollback must still run.
  if (danno_->met() && !sqlite3_stmt_readonly(stmt_)) return std::unexpected(*danno_->first());
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(sqlite_failure(db_, *danno_));
}

Result<void> Statement::run() {
  while (true) {
    auto row = step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return {};
  }
}

Result<void> Statement::require_row() {
  auto row = step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::unexpected(StoreError::database(SQLITE_DONE, "nessuna riga restituita"));
  return {};
}

bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

Result<std::int64_t> Statement::i64(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) return std::unexpected(column_error(column, "un intero"));
  return sqlite3_column_int64(stmt_, column);
}

Result<std::string> Statement::text(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) return std::unexpected(column_error(column, "un testo"));
  auto data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  std::string out(data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
  if (!protocol::is_utf8(out))
    return std::unexpected(StoreError::database(SQLITE_MISMATCH, fmt::format("colonna {}: testo non UTF-8", column)));
  return out;
}

Result<Bytes> Statement::blob(int column) const {
  QV_TRY(auto view, blob_view(column));
  return Bytes(view.begin(), view.end());
}

Result<ByteView> Statement::blob_view(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_BLOB) return std::unexpected(column_error(column, "un blob"));
  auto data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
  auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column));
  if (size == 0) return ByteView{};
  return ByteView(data, size);
}

Result<std::optional<std::int64_t>> Statement::opt_i64(int column) const {
  if (is_null(column)) return std::optional<std::int64_t>{};
  return i64(column);
}

Result<std::optional<std::string>> Statement::opt_text(int column) const {
  if (is_null(column)) return std::optional<std::string>{};
  return text(column);
}

Result<std::optional<Bytes>> Statement::opt_blob(int column) const {
  if (is_null(column)) return std::optional<Bytes>{};
  return blob(column);
}

Connection::Connection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

Result<Connection> Connection::open(std::string_view path, int flags) {
  if (path.find('\0') != std::string_view::npos || !protocol::is_utf8(path))
    return std::unexpected(StoreError::database(SQLITE_MISUSE, "percorso non valido"));
  auto impl = std::make_unique<Impl>();
  std::string owned(path);
  int rc = sqlite3_open_v2(owned.c_str(), &impl->db, flags, nullptr);
  if (rc != SQLITE_OK) {
    if (!impl->db) return std::unexpected(StoreError::database(rc, sqlite3_errstr(rc)));
    return std::unexpected(database_error(impl->db));
  }
  const char* file = sqlite3_db_filename(impl->db, "main");
  impl->in_memory = file == nullptr || *file == '\0';
  impl->danno = std::make_shared<DannoDelFile>(std::move(owned));
  // Before each commit writes: a log cut since the last one has lost what was committed, and
  // anything acknowledged on this commit would go with it. SQLite has one commit hook a
  // connection: whoever watches commits is called from here, so that none takes the check's place.
  sqlite3_commit_hook(
      impl->db,
      [](void* i) {
        auto& self = *static_cast<Impl*>(i);
        if (!self.in_memory && !frames_since_checked_are_the_logs(self.db, self.controllati)) {
          (void)self.danno->note(sqlite3_errstr(SQLITE_IOERR));
          return 1;
        }
        if (self.commit_observer) self.commit_observer();
        return 0;
      },
      impl.get());
  return Connection(std::move(impl));
}

Result<Statement> Connection::prepare(std::string_view sql) {
  auto it = impl_->cache.find(sql);
  const bool inserted = it == impl_->cache.end();
  if (inserted) it = impl_->cache.try_emplace(std::string(sql)).first;
  Statement::Slot& slot = it->second;
  if (!slot.in_use && slot.stmt) {
    slot.in_use = true;
    return Statement(impl_->db, slot.stmt, &slot, impl_->danno.get());
  }
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(impl_->db, sql.data(), static_cast<int>(sql.size()),
                              slot.in_use ? 0 : SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    auto error = sqlite_failure(impl_->db, *impl_->danno);
    if (inserted) impl_->cache.erase(it);
    return std::unexpected(error);
  }
  if (slot.in_use) return Statement(impl_->db, stmt, nullptr, impl_->danno.get());
  slot.stmt = stmt;
  slot.in_use = true;
  return Statement(impl_->db, stmt, &slot, impl_->danno.get());
}

Result<void> Connection::prepare_ahead() {
  // Each statement goes back to the cache as soon as it is made.
  for (const std::string_view sql : anticipate()) {
    if (auto prepared = prepare(sql); !prepared) return std::unexpected(std::move(prepared).error());
  }
  return {};
}

Result<void> Connection::exec(std::string_view batch) {
  impl_->synchronous.reset();
  // Each statement's text starts at its first word, as SQLite's own exec hands it to a trace.
  const auto skip_space = [&] { batch.remove_prefix(std::min(batch.find_first_not_of(" \t\n\r\f\v"), batch.size())); };
  for (skip_space(); !batch.empty(); skip_space()) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(impl_->db, batch.data(), static_cast<int>(batch.size()), &stmt, &tail) != SQLITE_OK)
      return std::unexpected(sqlite_failure(impl_->db, *impl_->danno));
    batch.remove_prefix(static_cast<std::size_t>(tail - batch.data()));
    // White space or a comment prepares to nothing.
    if (!stmt) continue;
    Statement own(impl_->db, stmt, nullptr, impl_->danno.get());
    QV_TRY_VOID(own.run());
  }
  return {};
}

std::optional<StoreError> Connection::damage() const {
  if (!impl_ || !impl_->danno->met()) return std::nullopt;
  return impl_->danno->first();
}

void Connection::on_damage(std::function<void(const StoreError&)> hook) { impl_->danno->on_damage(std::move(hook)); }

void Connection::on_commit(std::function<void()> observer) { impl_->commit_observer = std::move(observer); }

void Connection::share_damage_of(const Connection& other) { impl_->danno = other.impl_->danno; }

Result<std::int64_t> Connection::synchronous() {
  if (impl_->synchronous) return *impl_->synchronous;
  std::int64_t level = 0;
  {
    QV_TRY(auto stmt, prepare("PRAGMA synchronous"));
    QV_TRY_VOID(stmt.require_row());
    QV_TRY(level, stmt.i64(0));
  }
  impl_->synchronous = level;
  return level;
}

Result<void> Connection::set_synchronous(std::int64_t level) {
  QV_TRY_VOID(exec(fmt::format("PRAGMA synchronous={}", level)));
  // Only the four levels read back as they were written.
  if (level >= 0 && level <= 3) impl_->synchronous = level;
  return {};
}

Result<void> Connection::fold_journal_on_close(bool fold) {
  if (sqlite3_db_config(impl_->db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, fold ? 0 : 1, nullptr) != SQLITE_OK)
    return std::unexpected(database_error(impl_->db));
  return {};
}

Result<void> Connection::check_journal_before_copy() {
  if (impl_->in_memory || frames_to_copy_are_the_logs(impl_->db)) return {};
  // What SQLite itself says of a log it cannot read.
  return std::unexpected(impl_->danno->note(sqlite3_errstr(SQLITE_IOERR)));
}

Result<void> Connection::check_journal_holds_commits() {
  if (impl_->in_memory || frames_since_checked_are_the_logs(impl_->db, impl_->controllati)) return {};
  return std::unexpected(impl_->danno->note(sqlite3_errstr(SQLITE_IOERR)));
}

Result<void> Connection::fold_journal_passively() {
  QV_TRY_VOID(check_journal_before_copy());
  if (sqlite3_wal_checkpoint_v2(impl_->db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) == SQLITE_OK) return {};
  return std::unexpected(sqlite_failure(impl_->db, *impl_->danno));
}

StoreError Connection::failure_of(sqlite3* db) { return sqlite_failure(db, *impl_->danno); }

bool Connection::autocommit() const { return sqlite3_get_autocommit(impl_->db) != 0; }
bool Connection::writing() const { return sqlite3_txn_state(impl_->db, nullptr) == SQLITE_TXN_WRITE; }
bool Connection::in_memory() const { return impl_->in_memory; }
std::int64_t Connection::changes() const { return sqlite3_changes64(impl_->db); }

std::int64_t Connection::total_changes() const { return sqlite3_total_changes64(impl_->db); }
std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(impl_->db); }
sqlite3* Connection::handle() const { return impl_->db; }

}  // namespace qv::store
