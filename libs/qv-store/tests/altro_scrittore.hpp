#pragma once
// Two connections to one file: the statements one runs, and a write of one that meets a write
// transaction of the other.

#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "magazzino_di_prova.hpp"

namespace qv::store::test {

// The SQL of every statement the connection starts while this lives.
struct StatementLog {
  explicit StatementLog(Connection& c) : conn(c) { sqlite3_trace_v2(conn.handle(), SQLITE_TRACE_STMT, &trace, this); }
  ~StatementLog() { sqlite3_trace_v2(conn.handle(), 0, nullptr, nullptr); }
  StatementLog(const StatementLog&) = delete;
  StatementLog& operator=(const StatementLog&) = delete;

  static int trace(unsigned, void* self, void* stmt, void*) {
    static_cast<StatementLog*>(self)->statements.emplace_back(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
    return 0;
  }

  Connection& conn;
  std::vector<std::string> statements;
};

// Runs `op` on `store` in another thread while `writer` holds a write transaction on the same
// file. Once `store` waits for the lock, `meanwhile` writes inside that transaction and the
// writer commits; the result of `op` is returned. The store keeps the busy wait of its open.
template <typename Op>
auto while_another_writes(Store& store, Store& writer, const std::function<void(Store&)>& meanwhile, Op&& op) {
  struct Waiting {
    std::promise<void> started;
    int calls = 0;
  } waiting;
  must(writer.connection().exec("BEGIN IMMEDIATE"));
  sqlite3_busy_handler(
      store.connection().handle(),
      [](void* self, int) -> int {
        auto* w = static_cast<Waiting*>(self);
        if (w->calls++ == 0) w->started.set_value();
        sqlite3_sleep(1);
        return w->calls < 5000 ? 1 : 0;
      },
      &waiting);
  auto started = waiting.started.get_future();
  auto result = std::async(std::launch::async, [&] { return op(store); });
  started.wait_for(std::chrono::seconds(10));
  meanwhile(writer);
  must(writer.connection().exec("COMMIT"));
  auto out = result.get();
  must(store.connection().exec("PRAGMA busy_timeout = 5000"));
  return out;
}

}  // namespace qv::store::test
