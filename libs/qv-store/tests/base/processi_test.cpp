// Two processes on one database file: simultaneous opens and conversions, and a write that
// waits for the other process's transaction.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "magazzino_di_prova.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/sealed_blob.hpp"

namespace qv::store {
namespace {

using test::bytes_of;
using test::must;
using test::query_i64;

constexpr std::string_view kAddress = "realm:PUBLIC/aci:0b5a8a5e-3c35-4bd2-9d2a-5b41f7c54a10";

class TwoProcessTest : public test::StoreTest {
 protected:
  // Children that wait at a common start line, then run the body; true when all succeeded.
  bool run_children(int count, const std::function<bool()>& body) {
    int gate[2];
    if (pipe(gate) != 0) return false;
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
      pid_t child = fork();
      if (child == 0) {
        close(gate[1]);
        char go;
        bool ok = read(gate[0], &go, 1) == 0 && body();
        _exit(ok ? 0 : 1);
      }
      children.push_back(child);
    }
    close(gate[0]);
    close(gate[1]);  // everyone starts at once
    bool all_ok = true;
    for (auto child : children) {
      int status = 0;
      waitpid(child, &status, 0);
      all_ok = all_ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return all_ok;
  }

  bool open_in_child() {
    auto r = store_open(db_path().string(), test::root_key(1));
    if (!r) fmt::print(stderr, "{} {}\n", r.error().text(), r.error().sqlite_code);
    return r.has_value();
  }
};

TEST_F(TwoProcessTest, SimultaneousOpensOfANewFileApplyEachStepOnce) {
  // A step applied twice would fail: step 4 adds a column.
  ASSERT_TRUE(run_children(4, [&] { return open_in_child(); }));
  auto store = open();
  EXPECT_EQ(query_i64(store.connection(), "PRAGMA user_version"), kSchemaVersion);
  EXPECT_EQ(query_i64(store.connection(), "SELECT COUNT(*) FROM buste_viste"), 1);
}

TEST_F(TwoProcessTest, SimultaneousOpensConvertOlderDataOnce) {
  std::optional<IndiceCieco> peer_idx;
  {
    auto store = open();
    auto key = must(scope_key_get_or_create(store, KeyScope::peer(kAddress)));
    peer_idx = peer_idx_of(store, kAddress);
    for (int i = 0; i < 20; ++i) {
      auto stmt = must(store.connection().prepare("INSERT INTO reactions VALUES (?1, ?2, 'anna', ?3, 1)"));
      // GCC 12 at -O2 reports a false overlap when text is put before a temporary string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
      must(stmt.bind_all(peer_idx, "m" + std::to_string(i), seal_blob(key.expose(), to_bytes("r"))).run());
#pragma GCC diagnostic pop
    }
    must(store.connection().exec("INSERT INTO meta VALUES ('chi_da_indicizzare', x'01')"));
  }
  ASSERT_TRUE(run_children(3, [&] { return open_in_child(); }));
  auto store = open();
  auto anna = blind_index(store.root_key(), "chi", as_bytes("anna")).hex();
  auto stmt = must(store.connection().prepare("SELECT COUNT(*) FROM reactions WHERE who = ?1"));
  stmt.bind(1, anna);
  must(stmt.require_row());
  EXPECT_EQ(must(stmt.i64(0)), 20);
  auto key = *must(key_slot_lookup(store, peer_idx));
  auto one = must(store.connection().prepare("SELECT sealed FROM reactions WHERE msg_uid = 'm0'"));
  must(one.require_row());
  EXPECT_EQ(bytes_of(must(open_sealed_blob(key.expose(), must(one.blob(0))))), (Bytes{0, 4, 'a', 'n', 'n', 'a', 'r'}));
}

// SQLite's lock bookkeeping does not survive fork(): the parent holds no connection while its
// children run, and each child opens its own.
TEST_F(TwoProcessTest, AWriteWaitsForTheOtherProcesssTransactionAndSeesItsResult) {
  { auto store = open(); }
  int locked[2];
  ASSERT_EQ(pipe(locked), 0);
  pid_t holder = fork();
  if (holder == 0) {
    close(locked[0]);
    bool ok = [&] {
      auto store = store_open(db_path().string(), test::root_key(1));
      if (!store || !store->connection().exec("BEGIN IMMEDIATE")) return false;
      if (!meta_put(*store, "x", to_bytes("da-A"))) return false;
      if (write(locked[1], "!", 1) != 1) return false;
      // Long enough for the other process to be waiting on our lock.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return store->connection().exec("COMMIT").has_value();
    }();
    _exit(ok ? 0 : 1);
  }
  close(locked[1]);
  pid_t waiter = fork();
  if (waiter == 0) {
    char c;
    bool ok = [&] {
      if (read(locked[0], &c, 1) != 1) return false;
      auto store = store_open(db_path().string(), test::root_key(1));
      if (!store) return false;
      return in_write_transaction(*store, [](Store& s) -> Result<void> {
               QV_TRY(auto x, meta_get(s, "x"));
               std::string seen = x ? std::string(as_text(*x)) : "niente";
               return meta_put(s, "y", as_bytes(seen + "-poi-B"));
             }).has_value();
    }();
    _exit(ok ? 0 : 1);
  }
  close(locked[0]);
  for (pid_t child : {holder, waiter}) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto store = open();
  EXPECT_EQ(bytes_of(*must(meta_get(store, "y"))), to_bytes("da-A-poi-B"));
}

}  // namespace
}  // namespace qv::store
