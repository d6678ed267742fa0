// One-to-one message rows against SQLite itself: writing 10,000 sealed rows, a 50-message
// history page from a conversation of 100,000 and a search over it, each next to the same
// operation on unsealed rows through SQLite's own calls. The "AgainstFloor" programs time
// both in one run: the insert next to the bare insert of the same rows, the page next to
// the bare page query and the unsealing of its 50 blobs.

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <string>

#include <fmt/format.h>

#include "floor.hpp"
#include "magazzino_bench.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/messaggi/sealed_message.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"
#include "qv/store/messaggi/righe.hpp"
#include "qv/store/base/sealed_blob.hpp"
#include "qv/store/base/store.hpp"
#include "qv/store/messaggi/buste_viste.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"

namespace {

using namespace qv;
using namespace qv::store;
using namespace qv::store::bench;

constexpr std::string_view kPeer = "realm:PUBLIC/aci:11111111-1111-4111-8111-111111111111";
constexpr int kBatch = 10'000;
constexpr int kLarge = 100'000;

std::string body_json(int i) {
  protocol::SealedMessage m;
  m.peer = std::string(kPeer);
  m.body = fmt::format("messaggio numero {} per domani alle {}", i, i % 24);
  m.uid = fmt::format("{:08x}-0000-4000-8000-000000000000", i);
  return protocol::json::to_json(m);
}

void write_sealed(Store& store, int from, int count) {
  write_sealed_rows(store, *protocol::parse_address(kPeer), from, count);
}

// A statement run through SQLite's own calls, for the floor of each operation.
class BareStatement {
 public:
  BareStatement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~BareStatement() { sqlite3_finalize(stmt_); }
  BareStatement(const BareStatement&) = delete;
  BareStatement& operator=(const BareStatement&) = delete;

  sqlite3_stmt* get() const { return stmt_; }
  // Every row to `row`, then ready to be bound and run again.
  template <class Row>
  void each_row(Row&& row) {
    while (sqlite3_step(stmt_) == SQLITE_ROW) row(stmt_);
    sqlite3_reset(stmt_);
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// The history page the store reads, at the middle of the large conversation.
constexpr const char* kBarePage =
    "SELECT id, outgoing, sealed_body, at_ms, state, expires_at FROM messages WHERE peer_idx = ?1 "
    "AND (at_ms < ?2 OR (at_ms = ?2 AND id < ?3)) ORDER BY at_ms DESC, id DESC LIMIT 50";

void bind_middle_page(sqlite3_stmt* stmt, ByteView peer_idx) {
  sqlite3_bind_blob(stmt, 1, peer_idx.data(), static_cast<int>(peer_idx.size()), SQLITE_STATIC);
  sqlite3_bind_int64(stmt, 2, kLarge / 2);
  sqlite3_bind_int64(stmt, 3, kLarge / 2);
}

void write_bare(sqlite3* db, int from, int count) {
  sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  BareStatement insert(
      db, "INSERT INTO messages (peer_idx, outgoing, sealed_body, at_ms, state) VALUES (?1, ?2, ?3, ?4, ?5)");
  sqlite3_stmt* stmt = insert.get();
  for (int i = from; i < from + count; ++i) {
    auto json = body_json(i);
    sqlite3_bind_text(stmt, 1, "peer", -1, SQLITE_STATIC);
    sqlite3_bind_int(stmt, 2, i % 2);
    sqlite3_bind_blob(stmt, 3, json.data(), static_cast<int>(json.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt, 4, i);
    sqlite3_bind_text(stmt, 5, "ricevuto", -1, SQLITE_STATIC);
    if (sqlite3_step(stmt) != SQLITE_DONE) std::abort();
    sqlite3_reset(stmt);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

void BM_InsertSealedMessages(benchmark::State& state) {
  qv::test::TemporaryFolder dir;
  auto store = must(store_open((dir.path / "m.qvdb").string(), bench_key()));
  int next = 0;
  for (auto _ : state) {
    write_sealed(store, next, kBatch);
    next += kBatch;
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_InsertSealedMessages)->Unit(benchmark::kMillisecond);

void BM_InsertBareMessages(benchmark::State& state) {
  qv::test::TemporaryFolder dir;
  auto store = must(store_open((dir.path / "m.qvdb").string(), bench_key()));
  int next = 0;
  for (auto _ : state) {
    write_bare(store.connection().handle(), next, kBatch);
    next += kBatch;
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_InsertBareMessages)->Unit(benchmark::kMillisecond);

void BM_InsertAgainstFloor(benchmark::State& state) {
  qv::test::TemporaryFolder dir;
  auto sealed = must(store_open((dir.path / "sealed.qvdb").string(), bench_key()));
  auto bare = must(store_open((dir.path / "bare.qvdb").string(), bench_key()));
  int next = 0;
  qv::bench::against_floor(state, 1, [&] { write_sealed(sealed, next, kBatch); },
                           [&] {
                             write_bare(bare.connection().handle(), next, kBatch);
                             next += kBatch;
                           });
  state.counters["rows"] = kBatch;
}
BENCHMARK(BM_InsertAgainstFloor)->UseManualTime()->Unit(benchmark::kMillisecond);

// The pages a store's connection sees, in bytes, whatever of them the WAL still holds.
std::int64_t used_bytes(Store& store) {
  auto pragma = [&](const char* sql) {
    auto stmt = must(store.connection().prepare(sql));
    must(stmt.require_row());
    return must(stmt.i64(0));
  };
  return pragma("PRAGMA page_count") * pragma("PRAGMA page_size");
}

// What a message costs on disk: 10,000 rows written by the message store, each incoming one
// with the memory of its envelope, next to the same rows unsealed in the same table. Reported
// as bytes a message, ours and the floor's, and their ratio.
void BM_StoredBytesPerMessageAgainstFloor(benchmark::State& state) {
  for (auto _ : state) {
    qv::test::TemporaryFolder dir;
    auto sealed = must(store_open((dir.path / "sealed.qvdb").string(), bench_key()));
    auto bare = must(store_open((dir.path / "bare.qvdb").string(), bench_key()));
    const auto sealed_before = used_bytes(sealed);
    const auto bare_before = used_bytes(bare);
    write_sealed(sealed, 0, kBatch);
    must(in_write_transaction(sealed, [&](Store& s) -> Result<void> {
      for (int i = 0; i < kBatch; i += 2) {
        const auto fingerprint = to_hex(crypto::sha256(as_bytes(fmt::format("busta {}", i))));
        QV_TRY_VOID(busta_vista_record(s, fingerprint, static_cast<std::uint64_t>(i), static_cast<std::uint64_t>(i)));
      }
      return {};
    }));
    write_bare(bare.connection().handle(), 0, kBatch);
    const double ours = static_cast<double>(used_bytes(sealed) - sealed_before) / kBatch;
    const double floor = static_cast<double>(used_bytes(bare) - bare_before) / kBatch;
    state.counters["ours_bytes"] = ours;
    state.counters["floor_bytes"] = floor;
    state.counters["ratio"] = ours / floor;
  }
}
BENCHMARK(BM_StoredBytesPerMessageAgainstFloor)->Iterations(1)->Unit(benchmark::kMillisecond);

struct LargeConversation {
  LargeConversation(bool sealed) : store(must(store_open((dir.path / "m.qvdb").string(), bench_key()))) {
    if (sealed) write_sealed(store, 0, kLarge);
    else write_bare(store.connection().handle(), 0, kLarge);
  }
  qv::test::TemporaryFolder dir;
  Store store;
};

protocol::IdentityAddress peer_address() { return *protocol::parse_address(kPeer); }

void BM_HistoryPageSealed(benchmark::State& state) {
  LargeConversation c(true);
  auto peer = peer_address();
  PageCursor cursor{kLarge / 2, kLarge / 2};
  for (auto _ : state) benchmark::DoNotOptimize(must(conversation_page(c.store, peer, cursor, 50, true)));
}
BENCHMARK(BM_HistoryPageSealed)->Unit(benchmark::kMicrosecond);

void BM_HistoryPageBare(benchmark::State& state) {
  LargeConversation c(false);
  BareStatement page(c.store.connection().handle(), kBarePage);
  for (auto _ : state) {
    bind_middle_page(page.get(), as_bytes(std::string_view("peer")));
    std::size_t bytes = 0;
    page.each_row([&](sqlite3_stmt* row) { bytes += static_cast<std::size_t>(sqlite3_column_bytes(row, 2)); });
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_HistoryPageBare)->Unit(benchmark::kMicrosecond);

void BM_HistoryPageAgainstFloor(benchmark::State& state) {
  LargeConversation c(true);
  auto peer = peer_address();
  PageCursor cursor{kLarge / 2, kLarge / 2};
  const auto peer_idx = peer_idx_of(c.store, kPeer);
  const auto key = *must(scope_key_get(c.store, KeyScope::peer(kPeer)));
  BareStatement page(c.store.connection().handle(), kBarePage);
  qv::bench::against_floor(
      state, 16, [&] { benchmark::DoNotOptimize(must(conversation_page(c.store, peer, cursor, 50, true))); },
      [&] {
        bind_middle_page(page.get(), peer_idx);
        int opened = 0;
        page.each_row([&](sqlite3_stmt* row) {
          ByteView blob(static_cast<const std::uint8_t*>(sqlite3_column_blob(row, 2)),
                        static_cast<std::size_t>(sqlite3_column_bytes(row, 2)));
          opened += open_sealed_blob(key.expose(), blob).has_value();
        });
        if (opened != 50) state.SkipWithError("the floor page is not 50 rows");
      });
}
BENCHMARK(BM_HistoryPageAgainstFloor)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The duplicate check of every received message, in a conversation of 1,000 or 10,000 rows, for
// a uid that is not there (each new message) and for the newest incoming row's; next to its
// floor, one lookup of a row by its id.
void BM_DuplicateCheckAgainstFloor(benchmark::State& state) {
  qv::test::TemporaryFolder dir;
  auto store = must(store_open((dir.path / "m.qvdb").string(), bench_key()));
  const int rows = static_cast<int>(state.range(0));
  write_sealed(store, 0, rows);
  auto peer = peer_address();
  const auto present = fmt::format("{:08x}-0000-4000-8000-000000000000", rows - 2);
  BareStatement by_id(store.connection().handle(), "SELECT at_ms FROM messages WHERE id = ?1");
  std::int64_t next = 0;
  qv::bench::against_floor(
      state, 64,
      [&] {
        if (must(has_recent_incoming_uid(store, peer, "ffffffff-0000-4000-8000-000000000000")) ||
            !must(has_recent_incoming_uid(store, peer, present)))
          state.SkipWithError("the duplicate check answers wrongly");
      },
      [&] {
        for (int i = 0; i < 2; ++i) {
          sqlite3_bind_int64(by_id.get(), 1, 1 + next++ % rows);
          by_id.each_row([](sqlite3_stmt* row) { benchmark::DoNotOptimize(sqlite3_column_int64(row, 0)); });
        }
      });
  state.counters["rows"] = rows;
}
BENCHMARK(BM_DuplicateCheckAgainstFloor)->Arg(1'000)->Arg(10'000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A word that only the oldest rows hold, so that the search reads the whole conversation.
constexpr std::string_view kRareQuery = "numero 17 per";

void BM_SearchSealed(benchmark::State& state) {
  LargeConversation c(true);
  auto peer = peer_address();
  for (auto _ : state) benchmark::DoNotOptimize(must(search_conversation(c.store, peer, kRareQuery, 1000)));
}
BENCHMARK(BM_SearchSealed)->Unit(benchmark::kMillisecond);

void BM_SearchBare(benchmark::State& state) {
  LargeConversation c(false);
  BareStatement search(c.store.connection().handle(),
                       "SELECT id FROM messages WHERE peer_idx = ?1 AND instr(lower(CAST(sealed_body AS TEXT)), ?2) > 0 "
                       "ORDER BY at_ms DESC, id DESC LIMIT 1000");
  for (auto _ : state) {
    sqlite3_bind_text(search.get(), 1, "peer", -1, SQLITE_STATIC);
    sqlite3_bind_text(search.get(), 2, kRareQuery.data(), static_cast<int>(kRareQuery.size()), SQLITE_STATIC);
    int found = 0;
    search.each_row([&](sqlite3_stmt*) { ++found; });
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_SearchBare)->Unit(benchmark::kMillisecond);

}  // namespace
