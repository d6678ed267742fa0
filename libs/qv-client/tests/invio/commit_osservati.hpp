#pragma once
// What each commit of a store's connection wrote to the message and outbox tables, and whether it
// waited for the disk: the sending tests read a send's commits from here.

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qv/store/base/store.hpp"

namespace qv::client::test {

// What each commit of the store's connection wrote to the message and outbox tables while it
// lives, and whether it waited for the disk. Read under the store's lock: the hooks run under it.
struct CommitOsservati {
  struct Commit {
    bool attende_il_disco = false;
    std::set<std::pair<std::string, std::int64_t>> scritture;
    // Whether it wrote a row of any table at all.
    bool scritto = false;
  };
  explicit CommitOsservati(store::Connection& c) : connection(c) {
    livello = *store::pragma_synchronous_get(c);
    sqlite3_update_hook(c.handle(), &CommitOsservati::scritta, this);
    c.on_commit([this] { chiusa(); });
    sqlite3_rollback_hook(c.handle(), &CommitOsservati::annullata, this);
    sqlite3_trace_v2(c.handle(), SQLITE_TRACE_STMT, &CommitOsservati::istruzione, this);
  }
  ~CommitOsservati() {
    sqlite3_update_hook(connection.handle(), nullptr, nullptr);
    connection.on_commit({});
    sqlite3_rollback_hook(connection.handle(), nullptr, nullptr);
    sqlite3_trace_v2(connection.handle(), 0, nullptr, nullptr);
  }
  CommitOsservati(const CommitOsservati&) = delete;
  CommitOsservati& operator=(const CommitOsservati&) = delete;

  static void scritta(void* self, int op, const char*, const char* tabella, sqlite3_int64 rowid) {
    static_cast<CommitOsservati*>(self)->in_corso.scritto = true;
    const std::string_view t = tabella;
    if (t != "messages" && t != "outbox") return;
    const char* segno = op == SQLITE_INSERT ? "+" : op == SQLITE_DELETE ? "-" : "~";
    static_cast<CommitOsservati*>(self)->in_corso.scritture.emplace(segno + std::string(t), rowid);
  }
  void chiusa() {
    in_corso.attende_il_disco = livello > 1;
    fatti.push_back(std::exchange(in_corso, {}));
  }
  static void annullata(void* self) { static_cast<CommitOsservati*>(self)->in_corso = {}; }
  static int istruzione(unsigned, void* self, void* statement, void*) {
    constexpr std::string_view kImposta = "PRAGMA synchronous=";
    const std::string_view sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    if (!sql.starts_with(kImposta)) return 0;
    static_cast<CommitOsservati*>(self)->livello = std::stoll(std::string(sql.substr(kImposta.size())));
    return 0;
  }

  // Each commit that wrote the message row or the outbox, as "disco" or "senza disco" and what
  // it wrote there: "+messages", "~messages", "+outbox", "-outbox".
  std::vector<std::string> di_riga(std::int64_t riga) const {
    std::vector<std::string> out;
    for (const auto& c : fatti) {
      std::set<std::string> scritte;
      for (const auto& [cosa, rowid] : c.scritture) {
        if (cosa.ends_with("outbox") || rowid == riga) scritte.insert(cosa);
      }
      if (scritte.empty()) continue;
      std::string riga_del_commit = c.attende_il_disco ? "disco:" : "senza disco:";
      for (const auto& s : scritte) riga_del_commit += " " + s;
      out.push_back(std::move(riga_del_commit));
    }
    return out;
  }

  // The commits that wrote nothing: a write transaction opened for no change.
  std::size_t vuoti() const {
    return static_cast<std::size_t>(std::ranges::count(fatti, false, &Commit::scritto));
  }

  store::Connection& connection;
  std::int64_t livello = 0;
  Commit in_corso;
  std::vector<Commit> fatti;
};

}  // namespace qv::client::test
