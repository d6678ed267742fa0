#pragma once
// Copies a database's write-ahead log back into its file on a thread and a connection of its
// own, once the log has grown by as many pages as SQLite would let it. Left to the commit that
// crossed that size, the copy and its two syncs held up that commit, and whoever waited on it.
// The log starts over at its beginning only once it has been copied whole, which a copy made
// while the writer goes on committing never is: the writer's first commit after a copy copies
// what was committed meanwhile itself. Otherwise the log grew for as long as commits came, and
// each sync of a growing file cost more.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <thread>

#include "qv/store/base/sqlite.hpp"

struct sqlite3;

namespace qv::store {

class Ripulitore {
 public:
  // Opens its own connection to the file at `path` with SQLite's open `flags`, and takes the copy
  // over from `scrivente`, the connection that writes the file, which must outlive it.
  [[nodiscard]] static Result<std::unique_ptr<Ripulitore>> avvia(Connection& scrivente, std::string_view path,
                                                                 int flags);
  Ripulitore(const Ripulitore&) = delete;
  Ripulitore& operator=(const Ripulitore&) = delete;
  // Hands the copy back to SQLite's own at commit, then stops the thread.
  ~Ripulitore();

  // Held by the writer around a checkpoint of its own: one running here meanwhile would make
  // it fail as busy, since SQLite runs one checkpoint at a time and does not wait for another.
  [[nodiscard]] std::unique_lock<std::mutex> ferma() { return std::unique_lock(copia_); }

 private:
  Ripulitore(sqlite3* scrivente, Connection propria);
  static int dopo_il_commit(void* ripulitore, sqlite3* scrivente, const char*, int pagine);
  // SQLite's code for damage met in a copy of the writer's own, which the commit then reports.
  int dopo_un_commit(int pagine);
  void lavora(const std::stop_token& fermo);

  sqlite3* scrivente_;
  // Shares its record of damage with the writer's.
  Connection propria_;
  std::mutex copia_;
  std::mutex m_;
  std::condition_variable_any cv_;
  // A copy is asked for or running; one has ended and the writer has yet to copy the rest.
  bool chiesto_ = false;
  bool copiato_ = false;
  // Last, so that it stops before the rest goes.
  std::jthread filo_;
};

}  // namespace qv::store
