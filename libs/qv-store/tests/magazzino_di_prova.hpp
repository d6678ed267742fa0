#pragma once
// What the store tests share: a temporary folder per test, fixed root keys, and unwrapping of
// results with the error's text as the failure.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "qv/store/base/log.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/base/schema.hpp"
#include "qv/store/base/store.hpp"
#include "qv/test/temporary_folder.hpp"

namespace qv::store::test {

template <typename T>
T must(Result<T> result) {
  if (!result) throw std::runtime_error(result.error().text());
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

inline SecretKey32 root_key(std::uint8_t fill) {
  Key32 k;
  k.fill(fill);
  return SecretKey32(k);
}

inline Bytes bytes_of(const SecretBytes& s) { return Bytes(s.begin(), s.end()); }

// One row, one integer.
inline std::int64_t query_i64(Connection& c, std::string_view sql) {
  auto stmt = must(c.prepare(sql));
  must(stmt.require_row());
  return must(stmt.i64(0));
}

inline std::string query_text(Connection& c, std::string_view sql) {
  auto stmt = must(c.prepare(sql));
  must(stmt.require_row());
  return must(stmt.text(0));
}

inline Bytes query_blob(Connection& c, std::string_view sql) {
  auto stmt = must(c.prepare(sql));
  must(stmt.require_row());
  return must(stmt.blob(0));
}

// The plaintext of a meta value; none for a missing row.
inline std::optional<std::string> meta_text(Store& store, std::string_view key) {
  auto value = must(meta_get(store, key));
  if (!value) return std::nullopt;
  return std::string(as_text(*value));
}

inline Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline bool file_contains(const std::filesystem::path& path, ByteView needle) {
  if (!std::filesystem::exists(path)) return false;
  auto data = read_file(path);
  return std::search(data.begin(), data.end(), needle.begin(), needle.end()) != data.end();
}

// The SQLite program steps that `run` takes on the connection: they grow with the rows its
// statements read, and with nothing else the machine does.
template <typename Run>
std::int64_t sqlite_steps_of(Connection& connection, Run&& run) {
  std::int64_t steps = 0;
  sqlite3_progress_handler(
      connection.handle(), 1,
      [](void* counted) {
        ++*static_cast<std::int64_t*>(counted);
        return 0;
      },
      &steps);
  run();
  sqlite3_progress_handler(connection.handle(), 0, nullptr, nullptr);
  return steps;
}

// How many times the connection's cached statements were parsed again since each was made: a
// statement whose plan hangs on a bound value, or that a change of the connection expired, is
// parsed again at its next step.
inline int statements_parsed_again(Connection& connection) {
  int parsed = 0;
  for (sqlite3_stmt* s = sqlite3_next_stmt(connection.handle(), nullptr); s != nullptr;
       s = sqlite3_next_stmt(connection.handle(), s)) {
    parsed += sqlite3_stmt_status(s, SQLITE_STMTSTATUS_REPREPARE, 0);
  }
  return parsed;
}

// The store's log events while it lives.
struct LoggedEvents {
  LoggedEvents() : previous(log_sink_set([this](const LogEvent& e) { events.push_back(e); })) {}
  ~LoggedEvents() { log_sink_set(previous); }
  LoggedEvents(const LoggedEvents&) = delete;
  LoggedEvents& operator=(const LoggedEvents&) = delete;

  std::vector<LogEvent> events;
  LogSink previous;
};

// A database brought by SQL only to the first `steps` schema steps, as an older version left it.
inline Connection raw_database(const std::filesystem::path& path, std::size_t steps) {
  auto c = must(Connection::open(path.string(), 0x06 /* read-write, create */));
  must(c.exec("PRAGMA journal_mode = WAL;"));
  must(migrate_schema(c, schema_steps().first(steps)));
  return c;
}

class StoreTest : public ::testing::Test {
 protected:
  std::filesystem::path db_path() const { return folder_.path / "morvane.qvdb"; }
  Store open(std::uint8_t key = 1) { return must(store_open(db_path().string(), root_key(key))); }

  qv::test::TemporaryFolder folder_;
};

// One store, open for the whole test.
class OpenStoreTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    store_.emplace(open());
  }
  // Closed before the folder goes, so closing writes nothing into a removed folder.
  void TearDown() override {
    store_.reset();
    StoreTest::TearDown();
  }
  Store& s() { return *store_; }
  // Closes the store and opens its file again.
  void reopen() {
    store_.reset();
    store_.emplace(open());
  }
  std::optional<std::string> raw(std::string_view key) { return meta_text(s(), key); }

 private:
  std::optional<Store> store_;
};

}  // namespace qv::store::test
