#pragma once
// Our thin layer over SQLite: one connection with a cache of prepared statements, numbered
// parameters, and typed column reads that turn every mismatch into a Database error. Damage
// SQLite meets in the file is kept by the connection for the rest of its life (`damage`).

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/store/base/error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace qv::store {

template <typename T>
using Result = std::expected<T, StoreError>;

// A NULL parameter.
struct Null {};

// The damage met in one store file, shared by the connections that read and write it.
class DannoDelFile;

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1 (?1, ?2 ...). A failing bind is reported by the next step.
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, ByteView blob);
  Statement& bind(int index, Null);
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const Bytes& blob) { return bind(index, ByteView(blob)); }
  template <typename T>
    requires std::is_integral_v<T>
  Statement& bind(int index, T value) {
    return bind(index, static_cast<std::int64_t>(value));
  }
  template <typename T>
  Statement& bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind(index, Null{});
  }
  template <typename... T>
  Statement& bind(int index, const std::variant<T...>& value) {
    return std::visit([&](const auto& held) -> Statement& { return bind(index, held); }, value);
  }

  template <typename... Args>
  Statement& bind_all(const Args&... args) {
    int index = 0;
    (bind(++index, args), ...);
    return *this;
  }

  // True while a row is available.
  [[nodiscard]] Result<bool> step();
  // Steps to the end, ignoring rows.
  [[nodiscard]] Result<void> run();
  // Steps once and requires a row.
  [[nodiscard]] Result<void> require_row();

  // Every remaining row turned into a value by `read`, in order; the first row that fails to
  // convert ends the read, and no partial list is returned. Room for `expected` rows is made
  // at once: growing the list moves every row read so far.
  template <typename Read>
  auto collect(Read&& read, std::size_t expected = 0)
      -> Result<std::vector<typename std::invoke_result_t<Read, const Statement&>::value_type>> {
    std::vector<typename std::invoke_result_t<Read, const Statement&>::value_type> out;
    out.reserve(expected);
    while (true) {
      QV_TRY(bool more, step());
      if (!more) return out;
      auto value = read(static_cast<const Statement&>(*this));
      if (!value) return std::unexpected(std::move(value).error());
      out.push_back(std::move(*value));
    }
  }
  // As collect, each row read by `fill(row, value)` into a value made in place at the end of
  // the list: a large value is never moved on its way there.
  template <typename T, typename Fill>
  [[nodiscard]] Result<std::vector<T>> collect_in_place(Fill&& fill, std::size_t expected = 0) {
    std::vector<T> out;
    out.reserve(expected);
    while (true) {
      QV_TRY(bool more, step());
      if (!more) return out;
      QV_TRY_VOID(fill(static_cast<const Statement&>(*this), out.emplace_back()));
    }
  }

  [[nodiscard]] Result<std::int64_t> i64(int column) const;
  [[nodiscard]] Result<std::string> text(int column) const;
  [[nodiscard]] Result<Bytes> blob(int column) const;
  // The blob where SQLite holds it: valid until the next step or reset.
  [[nodiscard]] Result<ByteView> blob_view(int column) const;
  [[nodiscard]] Result<std::optional<std::int64_t>> opt_i64(int column) const;
  [[nodiscard]] Result<std::optional<std::string>> opt_text(int column) const;
  [[nodiscard]] Result<std::optional<Bytes>> opt_blob(int column) const;

 private:
  friend class Connection;
  struct Slot;
  Statement(sqlite3* db, sqlite3_stmt* stmt, Slot* slot, DannoDelFile* danno)
      : db_(db), stmt_(stmt), slot_(slot), danno_(danno) {}
  bool is_null(int column) const;

  sqlite3* db_;
  sqlite3_stmt* stmt_;
  // The cache entry that lends the statement; none for a statement of its own.
  Slot* slot_;
  // The connection's, which outlives its statements.
  DannoDelFile* danno_;
  std::optional<StoreError> bind_error_;
};

// A statement's text that a connection prepares ahead of its first use (`prepare_ahead`). It is
// declared at namespace scope beside the code that runs it, so the text stays in one place: for
// the statements of a path whose first run in a program someone waits for, a new contact's first
// message among them.
class SqlAnticipata {
 public:
  explicit SqlAnticipata(std::string_view sql);
  SqlAnticipata(const SqlAnticipata&) = delete;
  SqlAnticipata& operator=(const SqlAnticipata&) = delete;
  operator std::string_view() const { return sql_; }

 private:
  std::string_view sql_;
};

class Connection {
 public:
  // `flags` are SQLite's open flags; the path is handed over as UTF-8.
  [[nodiscard]] static Result<Connection> open(std::string_view path, int flags);

  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  ~Connection();

  // A statement from the cache, prepared on first use. A statement still in use elsewhere
  // (a nested lookup) gets a fresh one of its own.
  [[nodiscard]] Result<Statement> prepare(std::string_view sql);
  // Puts every `SqlAnticipata` of the program in the cache, prepared, as a first `prepare` of each
  // would. The first one that fails to prepare ends it, and is reported.
  [[nodiscard]] Result<void> prepare_ahead();
  // Runs a batch of statements without parameters, one after the other, each as `prepare` and a
  // step to its end would.
  [[nodiscard]] Result<void> exec(std::string_view batch);
  // The first damage met in the file: SQLITE_CORRUPT or SQLITE_NOTADB from any statement of this
  // connection or of one that shares its record, as a Damaged error naming the file. Once met it
  // holds for the rest of the connection's life: every failure SQLite reports as damage gives that
  // error, and every statement that would write is refused with it before it runs, so that
  // nothing more goes into a file known to be damaged.
  [[nodiscard]] std::optional<StoreError> damage() const;
  // Called once, on the thread that meets the damage, or at once when it was met already.
  void on_damage(std::function<void(const StoreError&)> hook);
  // From now on damage met through this connection is met by `other` too, and the reverse.
  void share_damage_of(const Connection& other);
  // "PRAGMA synchronous": read from the database once, then known from what `set_synchronous`
  // set, until a batch may have changed it. A read of the pragma is parsed again at every step,
  // and a commit that does not wait for the disk reads it each time.
  [[nodiscard]] Result<std::int64_t> synchronous();
  [[nodiscard]] Result<void> set_synchronous(std::int64_t level);

  // Whether closing the connection copies its write-ahead log into the file, as SQLite does by
  // default.
  [[nodiscard]] Result<void> fold_journal_on_close(bool fold);
  // Copies what it can of the write-ahead log into the file without waiting for any other
  // connection; damage met in the copy is the file's, as from a statement.
  [[nodiscard]] Result<void> fold_journal_passively();
  // Fails when a frame of the write-ahead log that a copy into the file would read is not the
  // log's own, which is damage of the file, noted as from a statement.
  [[nodiscard]] Result<void> check_journal_before_copy();
  // The same for what was written since its last check, the last commit's frames included: a log
  // cut since has lost them, a cut between a commit's check and its write too. Every commit runs
  // it before it writes, and is turned back as damage when it fails; whoever tells another party
  // that a commit is kept runs it once more first.
  [[nodiscard]] Result<void> check_journal_holds_commits();
  // Called on each commit that the check above lets through, before it writes, until replaced;
  // an empty function calls nothing. A commit hook of one's own would take the check's place.
  void on_commit(std::function<void()> observer);
  // The error SQLite last reported on `db`, a connection to the same file that meets damage with
  // this one; damage is noted as this connection's.
  [[nodiscard]] StoreError failure_of(sqlite3* db);

  bool autocommit() const;
  // A write transaction is open: what it changed is not yet committed.
  bool writing() const;
  // The database has no file: nothing it commits waits for a disk.
  bool in_memory() const;
  std::int64_t changes() const;
  // Rows changed by this connection since it opened, triggers' changes included.
  std::int64_t total_changes() const;
  std::int64_t last_insert_rowid() const;
  sqlite3* handle() const;

 private:
  struct Impl;
  explicit Connection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The connection's current error as a Database error.
StoreError database_error(sqlite3* db);

}  // namespace qv::store
