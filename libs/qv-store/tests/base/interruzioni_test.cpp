// A process killed in the middle of a write that spans several statements leaves the database
// either as it was before or as it is after, never in between, and never damaged.

#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include <fmt/format.h>

#include "magazzino_di_prova.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/account/prekey.hpp"
#include "qv/store/account/sessions.hpp"
#include "qv/store/base/recupero.hpp"
#include "qv/store/account/rinnovi.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"
#include "qv/store/base/sealed_blob.hpp"

namespace qv::store {
namespace {

using test::must;

constexpr std::string_view kAddress = "realm:PUBLIC/aci:0b5a8a5e-3c35-4bd2-9d2a-5b41f7c54a10";

// The child's countdown: every few virtual-machine steps taken inside a transaction, on any
// connection, take one off, and the process dies when it runs out. A write that is not inside
// a transaction is therefore never killed, and fails the counts below.
int g_budget = 0;
// Writing statements the child began inside a transaction before it died, seen by the parent.
int* g_changes = nullptr;

// A progress handler that returns 0 lets the statement go on. sqlite3_get_autocommit is nonzero
// outside BEGIN, so those calls cost nothing. With a budget of 1 the first call inside a
// transaction brings it to 0 and kills at once. SIGKILL cannot be caught, so no destructor,
// rollback or close gets to tidy the files.
int count_down(void* db) {
  if (sqlite3_get_autocommit(static_cast<sqlite3*>(db))) return 0;
  if (--g_budget <= 0) raise(SIGKILL);
  return 0;
}

// For SQLITE_TRACE_STMT the third argument is the prepared statement, reported as it starts to
// run, so this counts statements begun and not rows changed. The match is on the first letters of
// the SQL: a statement in lower case, or one starting with a space or WITH, is not counted.
int count_write(unsigned, void* db, void* stmt, void*) {
  std::string_view sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
  bool writes = sql.starts_with("INSERT") || sql.starts_with("UPDATE") || sql.starts_with("DELETE") ||
                sql.starts_with("CREATE");
  if (writes && !sqlite3_get_autocommit(static_cast<sqlite3*>(db))) ++*g_changes;
  return 0;
}

// Has the signature of an SQLite extension entry point so that sqlite3_auto_extension can run it
// on every connection as it opens. The write under test opens its own connections, and this is how
// they get both hooks without knowing of them. Another return value than SQLITE_OK would make the
// open fail.
int arm_connection(sqlite3* db, char**, const sqlite3_api_routines*) {
  sqlite3_progress_handler(db, 10, count_down, db);
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, count_write, db);
  return SQLITE_OK;
}

// Every row of every table, in a fixed order. The cleanup's request row is left out: it is
// the next write's business, not this one's.
std::string snapshot(const std::filesystem::path& path) {
  // Write access lets SQLite recover the journal or WAL a killed process left, so the snapshot
  // shows what the next opening would find. Without the CREATE flag a missing file is an error,
  // not a new empty database.
  auto c = must(Connection::open(path.string(), SQLITE_OPEN_READWRITE));
  std::string out = "user_version=" + std::to_string(test::query_i64(c, "PRAGMA user_version")) + "\n";
  {
    // A schema step may add indexes only: they count as part of the state.
    auto stmt = must(c.prepare("SELECT name || ': ' || sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name"));
    while (must(stmt.step())) out += must(stmt.text(0)) + "\n";
  }
  std::vector<std::string> tables;
  {
    auto stmt = must(c.prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"));
    while (must(stmt.step())) tables.push_back(must(stmt.text(0)));
  }
  for (const auto& table : tables) {
    if (table == "store_maintenance") continue;
    std::vector<std::string> columns;
    {
      auto info = must(c.prepare("SELECT name FROM pragma_table_info(?1)"));
      info.bind(1, table);
      while (must(info.step())) columns.push_back(must(info.text(0)));
    }
    std::string select = "SELECT ";
    // Columns a and b give SELECT quote(a) || '|' || quote(b). quote() writes NULL, text and blobs
    // in different ways and keeps one NULL from turning the whole joined row into NULL. ORDER BY 1
    // then sorts on that joined text, so the result does not depend on the order in which the rows
    // are stored.
    for (std::size_t i = 0; i < columns.size(); ++i) select += (i ? " || '|' || quote(" : "quote(") + columns[i] + ")";
    auto rows = must(c.prepare(select + " FROM " + table + " ORDER BY 1"));
    // The name is written even when the table has no rows, so a table created or dropped shows as
    // a difference.
    out += table + ":\n";
    while (must(rows.step())) out += "  " + must(rows.text(0)) + "\n";
  }
  return out;
}

// SQLite answers with the single row "ok" when it finds no damage; other text describes what it
// found.
std::string integrity(const std::filesystem::path& path) {
  auto c = must(Connection::open(path.string(), SQLITE_OPEN_READWRITE));
  return test::query_text(c, "PRAGMA integrity_check");
}

// Both steps take a path, not an open store: the run happens in a forked child, and an SQLite
// connection must not be carried across a fork.
struct Write {
  const char* name;
  // Builds the database before the write (closed afterwards).
  std::function<void(const std::filesystem::path&)> prepare;
  // The write itself, run from a fresh process state with a fixed random stream.
  std::function<void(const std::filesystem::path&)> run;
};

// The seed is fixed because the write is run once to the end and then again in each child. Random
// bytes drawn in the same order come out the same, so a child that got past its commit can be
// compared byte for byte with the finished state.
void open_and(const std::filesystem::path& path, const std::function<void(Store&)>& body) {
  SeededRandom rng(42);
  auto store = must(store_open(path.string(), test::root_key(1), rng));
  body(store);
}

// For work that store_open does by itself. The seeding leaves a mark in meta, and opening must
// then change the database, since the test requires before and after to differ.
void open_only(const std::filesystem::path& path) {
  open_and(path, [](Store&) {});
}

// No fixed seed is needed here: the database is built once and then copied, so whatever was drawn
// at random is the same in every run.
void seed_store(const std::filesystem::path& path, const std::function<void(Store&)>& body) {
  auto store = must(store_open(path.string(), test::root_key(1)));
  body(store);
}

// A session kept in two parts, its head and its KEM keys.
void put_session_in_parts(Store& s, std::string_view head, std::string_view keys, std::int64_t at) {
  // The address and device are the same in every call, so a second call meets the session stored
  // by the first.
  const Uuid device = *Uuid::parse("00000000-0000-4000-8000-000000000001");
  must(session_put_parts(s, *protocol::parse_address(kAddress), device, as_bytes(head), as_bytes(keys), at));
}

void exec(Store& s, std::string_view sql, auto&&... args) {
  auto stmt = must(s.connection().prepare(sql));
  must(stmt.bind_all(args...).run());
}

// The steps up to `version`, as an older program's file meets a newer one.
void migrate_up_to(const std::filesystem::path& path, std::size_t version) {
  // Stopping at the given version keeps later schema steps out of the case, so each step is
  // interrupted on its own. No root key is passed in, which is why the seeded rows can hold x'00'
  // in their sealed columns.
  auto c = must(Connection::open(path.string(), SQLITE_OPEN_READWRITE));
  must(c.exec("PRAGMA busy_timeout = 5000;"));
  must(migrate_schema(c, schema_steps().first(version)));
}

// Built on first use: the test suite at the end of the file asks for its size during static
// initialisation, when a plain global might not be built yet.
const std::vector<Write>& writes() {
  static const std::vector<Write> all = {
      {"schema step 26",
       [](const auto& path) {
         auto c = test::raw_database(path, 25);
         must(c.exec("INSERT INTO messages (peer_idx, outgoing, sealed_body, at_ms, state) VALUES "
                     "('p', 1, x'00', 1, 'in_invio'), ('p', 1, x'00', 2, 'in_invio');"
                     "INSERT INTO group_messages (group_id, outgoing, sealed, at_ms, state) VALUES "
                     "('g', 1, x'00', 1, 'in_invio');"));
       },
       [](const auto& path) { migrate_up_to(path, 26); }},
      {"schema step 27",
       [](const auto& path) {
         // Peer q has a row in letture and peer p has none, so the step meets both cases.
         auto c = test::raw_database(path, 26);
         must(c.exec("INSERT INTO messages (peer_idx, outgoing, sealed_body, at_ms, state) VALUES "
                     "('p', 0, x'00', 1, 'ricevuto'), ('q', 0, x'00', 2, 'ricevuto'), ('q', 0, x'00', 3, 'ricevuto');"
                     "INSERT INTO letture VALUES ('q', 2);"));
       },
       [](const auto& path) { migrate_up_to(path, 27); }},
      {"schema step 28",
       [](const auto& path) {
         auto c = test::raw_database(path, 27);
         must(c.exec("INSERT INTO messages (peer_idx, outgoing, sealed_body, at_ms, state) VALUES "
                     "('p', 1, x'00', 1, 'in_invio'), ('p', 1, x'00', 2, 'inviato');"
                     "INSERT INTO group_messages (group_id, outgoing, sealed, at_ms, state) VALUES "
                     "('g', 1, x'00', 1, 'in_invio');"));
       },
       [](const auto& path) { migrate_up_to(path, 28); }},
      {"schema step 29",
       [](const auto& path) {
         auto c = test::raw_database(path, 28);
         must(c.exec("INSERT INTO messages (peer_idx, outgoing, sealed_body, at_ms, state) VALUES "
                     "('p', 0, x'00', 1, 'ricevuto'), ('p', 1, x'00', 2, 'inviato');"));
       },
       [](const auto& path) { migrate_up_to(path, 29); }},
      {"uid indexing",
       [](const auto& path) {
         seed_store(path, [](Store& s) {
           must(scope_key_get_or_create(s, KeyScope::peer(kAddress)));
           for (int i = 0; i < 6; ++i) {
             NewMessage m;
             m.peer = *protocol::parse_address(kAddress);
             m.at_ms = static_cast<std::uint64_t>(i);
             m.state = "ricevuto";
             m.body = "ciao";
             m.uid = fmt::format("00000000-0000-4000-8000-00000000000{}", i);
             must(store_message(s, m, {}, 5));
           }
           // Emptying the column and putting the mark back makes the next opening face six
           // messages still to be indexed.
           exec(s, "UPDATE messages SET uid_idx = NULL");
           exec(s, "INSERT INTO meta VALUES ('uid_da_indicizzare', x'01')");
         });
       },
       open_only},
      {"local wipe",
       [](const auto& path) {
         seed_store(path, [](Store& s) {
           must(scope_key_get_or_create(s, KeyScope::peer(kAddress)));
           // Many rows give the wipe a long run of steps, and so more places where it can be cut.
           for (int i = 0; i < 20; ++i) must(meta_put(s, "voce:" + std::to_string(i), Bytes(200, 1)));
           must(s.connection().exec(
               "INSERT INTO messages (peer_idx, outgoing, sealed_body, at_ms, state) VALUES "
               "('p', 1, x'00', 1, 'inviato'), ('p', 0, x'00', 2, 'inviato');"
               "INSERT INTO buste_viste VALUES ('b', 5); INSERT INTO registro_chiamate VALUES (1, 1);"));
         });
       },
       [](const auto& path) { open_and(path, [](Store& s) { must(store_wipe_all(s)); }); }},
      {"reaction re-indexing",
       [](const auto& path) {
         seed_store(path, [](Store& s) {
           auto key = must(scope_key_get_or_create(s, KeyScope::peer(kAddress)));
           auto idx = peer_idx_of(s, kAddress);
           // GCC 12 at -O2 reports a false overlap when text is put before a temporary string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
           for (int i = 0; i < 10; ++i) {
             // Reactions are sealed under the peer's scope key and votes under the root key, so
             // the opening finds rows of both kinds waiting.
             exec(s, "INSERT INTO reactions VALUES (?1, ?2, 'anna', ?3, 1)", idx, "m" + std::to_string(i),
                  seal_blob(key.expose(), to_bytes("r")));
             exec(s, "INSERT INTO group_votes VALUES ('g', ?1, 'bruno', ?2, 1)", "m" + std::to_string(i),
                  seal_blob(s.root_key(), to_bytes("v")));
           }
#pragma GCC diagnostic pop
           exec(s, "INSERT INTO meta VALUES ('chi_da_indicizzare', x'01')");
         });
       },
       open_only},
      {"group re-sealing",
       [](const auto& path) {
         seed_store(path, [](Store& s) {
           // Four groups with a name, five messages and a draft make 4 x 7 = 28 blobs under the
           // root key, so a kill can fall inside one group or between two.
           for (int g = 0; g < 4; ++g) {
             // GCC 12 at -O2 reports a false overlap when text is put before a temporary string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
             auto id = "g" + std::to_string(g);
#pragma GCC diagnostic pop
             exec(s, "INSERT INTO groups VALUES (?1, ?2, 1)", id, seal_blob(s.root_key(), to_bytes("gruppo")));
             for (int m = 0; m < 5; ++m)
               exec(s, "INSERT INTO group_messages (group_id, outgoing, sealed, at_ms) VALUES (?1, 0, ?2, ?3)", id,
                    seal_blob(s.root_key(), to_bytes("messaggio")), m);
             exec(s, "INSERT INTO group_drafts VALUES (?1, ?2, 1)", id, seal_blob(s.root_key(), to_bytes("bozza")));
           }
           exec(s, "INSERT INTO meta VALUES ('gruppi_da_risigillare', x'01')");
         });
       },
       open_only},
      {"prekey pruning",
       [](const auto& path) {
         seed_store(path, [](Store& s) {
           // Each id gets a secret and an accepted handshake, but id 1 gets no publication record
           // below, so the pruning also meets a key without one. 2147483648 is 2^31, past the
           // range of a signed 32-bit integer.
           for (std::uint32_t id : {1u, 2147483648u, 2147483649u, 2147483650u}) {
             must(prekey_secret_put(s, PrekeyKind::Signed, id, to_bytes("s")));
             must(handshake_accepted_put(s, id, to_bytes("d")));
           }
           must(renewal_published_record(s, 2147483648u, 10, 1'000));
           must(renewal_published_record(s, 2147483649u, 11, 10'000'000));
           must(renewal_published_record(s, 2147483650u, 12, 20'000'000));
         });
       },
       [](const auto& path) {
         open_and(path, [](Store& s) { EXPECT_EQ(must(prekeys_prune(s, 10'000'000'000)), 3u); });
       }},
      {"renewal attempt",
       [](const auto& path) {
         seed_store(path, [](Store& s) {
           // Signed ids 10 to 15 pair with KEM ids 110 to 115. Attempts are recorded here for 10
           // to 13, which leaves 14 and 15 for the interrupted run.
           for (std::uint32_t id = 10; id < 16; ++id) {
             must(prekey_secret_put(s, PrekeyKind::Signed, id, to_bytes("s")));
             must(prekey_secret_put(s, PrekeyKind::Kem, id + 100, to_bytes("k")));
           }
           for (std::uint32_t id = 10; id < 14; ++id) must(renewal_attempt_record(s, id, id + 100, id));
         });
       },
       [](const auto& path) {
         open_and(path, [](Store& s) {
           // Two attempts share one transaction: a kill after the first must take it back too, or
           // the database would match neither snapshot.
           must(in_write_transaction(s, [](Store& t) -> Result<void> {
             QV_TRY_VOID(renewal_attempt_record(t, 14, 114, 14));
             return renewal_attempt_record(t, 15, 115, 15);
           }));
         });
       }},
      {"a session's head and keys",
       [](const auto& path) { seed_store(path, [](Store& s) { put_session_in_parts(s, "testa", "chiavi", 1); }); },
       [](const auto& path) {
         // Both parts differ from the seeded ones, so a new head beside old keys would be caught
         // as a state in between.
         open_and(path, [](Store& s) { put_session_in_parts(s, "testa nuova", "chiavi nuove", 2); });
       }},
      {"a session's sweep, which writes it whole",
       [](const auto& path) { seed_store(path, [](Store& s) { put_session_in_parts(s, "testa", "chiavi", 1); }); },
       [](const auto& path) {
         open_and(path, [](Store& s) {
           // Ignores the bytes it is given and returns new ones, so the sweep has a changed
           // session to write back.
           auto pruned = [](ByteView, std::uint64_t) -> Result<std::optional<SecretBytes>> {
             return std::optional<SecretBytes>(secret_bytes_of(as_bytes("potata")));
           };
           EXPECT_EQ(must(sessions_prune_skipped(s, 5, pruned)), 1);
         });
       }},
      {"an outgoing message with its mark",
       [](const auto& path) {
         // With the scope key made beforehand, the interrupted run finds it in place.
         seed_store(path, [](Store& s) { must(scope_key_get_or_create(s, KeyScope::peer(kAddress))); });
       },
       [](const auto& path) {
         open_and(path, [](Store& s) {
           NewMessage m;
           m.peer = *protocol::parse_address(kAddress);
           m.outgoing = true;
           m.at_ms = 5;
           m.state = "in_invio";
           m.body = "ciao";
           m.uid = "00000000-0000-4000-8000-000000000001";
           must(store_message(s, m, {}, 5));
         });
       }},
  };
  return all;
}

// The parameter is an index into writes(); the fixture gives the folder and the database path.
class InterruptedWriteTest : public test::StoreTest, public ::testing::WithParamInterface<std::size_t> {};

// Takes a snapshot before the write and one after a full run, then repeats the write in child
// processes that die later and later, until one lives to the end. What each dead child leaves must
// be undamaged and equal to one of the two snapshots.
TEST_P(InterruptedWriteTest, LeavesBeforeOrAfterAndAnIntactDatabase) {
  const auto& write = writes()[GetParam()];
  auto original = folder_.path / "prima.qvdb";
  write.prepare(original);
  // Only the main file is copied, so content still waiting in a WAL would be missing from each
  // copy.
  ASSERT_FALSE(std::filesystem::exists(original.string() + "-wal"));
  auto before = snapshot(original);

  auto work = db_path();
  auto fresh_copy = [&] {
    // A WAL left by the previous child belongs to another state of the database and must not sit
    // beside the new copy. The main file goes too, because copy_file fails when its target exists.
    for (auto suffix : {"", "-wal", "-shm"}) std::filesystem::remove(work.string() + suffix);
    std::filesystem::copy_file(original, work);
  };
  fresh_copy();
  // Runs in the parent, where the hooks are never installed, so it cannot be killed.
  write.run(work);
  auto after = snapshot(work);
  // If the write changed nothing, the comparison below would hold whatever happened.
  ASSERT_NE(before, after) << write.name;

  // An ordinary global would be copied at the fork and the child's count lost with it; a shared
  // mapping still holds it after the kill.
  g_changes = static_cast<int*>(mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(g_changes, MAP_FAILED);
  int killed = 0;
  // Kills after the write had begun changing rows, whose changes had to be undone or kept whole.
  int killed_mid_write = 0;
  // Integer division gives budgets 1, 2, 3, 4, 5, 6, 8, 10, 12, 15, 18: every early point is
  // tried, then steps grow by about a sixth to keep the number of forks low. The loop ends when a
  // child finishes.
  for (int budget = 1;; budget += 1 + budget / 6) {
    // Stops the test if the write never comes to an end.
    ASSERT_LT(budget, 1'000'000) << write.name;
    fresh_copy();
    *g_changes = 0;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Budget and hooks are set in the child alone. In the parent the budget stays 0, and an
      // armed connection would kill the test itself at its first counted step.
      g_budget = budget;
      sqlite3_auto_extension(reinterpret_cast<void (*)()>(arm_connection));
      write.run(work);
      // Leaves without running the exit handlers and flushing the output buffers inherited from
      // the parent.
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The child outlived its budget, so larger ones would kill nothing either. A nonzero status
    // means the write failed by itself.
    if (WIFEXITED(status)) {
      ASSERT_EQ(WEXITSTATUS(status), 0) << write.name;
      break;
    }
    // Death by another signal is a crash of the write, not the planned interruption.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << write.name;
    ++killed;
    // This is the first opening after the kill, so SQLite's recovery happens here, before the
    // snapshot is taken.
    ASSERT_EQ(integrity(work), "ok") << write.name << " budget " << budget;
    auto now = snapshot(work);
    if (*g_changes > 0) ++killed_mid_write;
    // The finished state is accepted as well, since the kill can fall in a later transaction, once
    // the write has been committed.
    if (now != before && now != after) FAIL() << write.name << ": a state between before and after, budget " << budget << "\n" << now;
  }
  munmap(g_changes, sizeof(int));
  // Guards against an empty pass: more than 3 means that budgets 1 to 4 all killed, while a write
  // outside a transaction would finish at budget 1 with no kills. The second count asks for at
  // least one kill after a writing statement had begun.
  EXPECT_GT(killed, 3) << write.name;
  EXPECT_GT(killed_mid_write, 0) << write.name;
}

// The end of Range is exclusive, so the indices run from 0 to size - 1 and a case added to
// writes() is picked up by itself.
INSTANTIATE_TEST_SUITE_P(EveryWrite, InterruptedWriteTest, ::testing::Range<std::size_t>(0, writes().size()));

}  // namespace
}  // namespace qv::store
