// The conversation list over many contacts with many messages each, against the store
// queries it is made of (the last shown message opened, the unread count and whether we
// wrote, per contact) and against the bare SQL that finds the same rows without opening them:
// the whole list runs under the store mutex, so its cost is what other work waits for.
//
// 1,000 chats of 100 messages, release build, machine load about 18 (other builds running),
// median of 3 runs, base and head alternated: 30.1 ms a list before, 26.2 ms once an outgoing
// last row answers "written to" and the contact already read gives its flag (the rows' check
// read the oldest outgoing row of each chat, and the flag reopened the contact). The rest is
// mostly the newest row of each chat and the 1,000 contacts, read from the file and opened.
//
// The first list of a client just opened, as at the program's start, costs more: about 31.5 ms
// against 25 warm (load 8-11), the scope keys unwrapped and the file's pages read for the first
// time. Four read connections taking a run of the contacts and their chats apiece brought it to
// about 21 ms here, but not in the program: there the start's list took 32-55 ms with them and
// 31-41 ms read through the store alone, so they were left out.

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "elenco_bench.hpp"
#include "floor.hpp"
#include "magazzino_bench.hpp"
#include "qv/client/client.hpp"
#include "qv/client/contatti.hpp"
#include "qv/client/facciata/conversazioni.hpp"
#include "qv/protocol/json.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/base/sealed_blob.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/messaggi/cronologia.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/prova/motore.hpp"

namespace {

using namespace qv;
using store::bench::must;

template <typename T>
T ok(std::expected<T, client::ClientError> r) {
  if (!r) std::abort();
  return std::move(*r);
}

struct Fondo {
  qv::test::TemporaryFolder folder;
  std::optional<client::Client> client;
  std::vector<protocol::Contact> contatti;
};

void fill(store::Store& store, const protocol::Contact& c, int messages) {
  must(store::in_write_transaction(store, [&](store::Store& s) -> store::Result<void> {
    QV_TRY_VOID(store::put_contact(s, c, 1));
    const auto text = protocol::address_to_text(c.address);
    QV_TRY(auto key, store::scope_key_get_or_create(s, store::KeyScope::peer(text)));
    const auto idx = store::peer_idx_of(s, text);
    for (int i = 0; i < messages; ++i) {
      protocol::SealedMessage m;
      m.peer = text;
      m.body = std::string(80, 'x');
      m.uid = std::to_string(i);
      auto sealed = store::seal_blob(key.expose(), as_bytes(protocol::json::to_json(m)), s.random());
      QV_TRY(auto stmt, s.connection().prepare("INSERT INTO messages (peer_idx, outgoing, sealed_body, at_ms, state)\n"
                                               "VALUES (?1, ?2, ?3, ?4, ?5)"));
      const bool out = i % 3 == 0;
      stmt.bind_all(idx, out ? 1 : 0, sealed, 1'000 + i, out ? "inviato" : "ricevuto");
      QV_TRY_VOID(stmt.run());
    }
    return {};
  }));
}

void open_again(Fondo& f) {
  f.client.reset();
  client::ClientConfig config;
  config.service_base_url = "https://127.0.0.1:9/";
  config.database_path = f.folder.path / "magazzino.db";
  f.client.emplace(ok(client::open_client(std::move(config), store::bench::bench_key())));
}

Fondo& fondo(int contacts, int messages) {
  static std::map<std::pair<int, int>, std::unique_ptr<Fondo>> made;
  auto& slot = made[{contacts, messages}];
  if (slot) return *slot;
  slot = std::make_unique<Fondo>();
  open_again(*slot);
  auto store = test_engine(*slot->client).store.lock();
  for (int i = 0; i < contacts; ++i) {
    protocol::Contact c;
    c.address = {protocol::RealmId::public_realm(), Uuid::random()};
    c.username = "persona" + std::to_string(i);
    fill(*store, c, messages);
    slot->contatti.push_back(std::move(c));
  }
  return *slot;
}

void bare_sql(Fondo& f) {
  auto store = test_engine(*f.client).store.lock();
  for (const auto& c : f.contatti) {
    const auto idx = store::peer_idx_of(*store, protocol::address_to_text(c.address));
    auto stmt = must(store->connection().prepare(
        "SELECT sealed_body FROM messages WHERE peer_idx = ?1 ORDER BY at_ms DESC, id DESC LIMIT 1"));
    stmt.bind(1, idx);
    benchmark::DoNotOptimize(must(stmt.step()));
  }
}

void BM_ConversationsAgainstStoreQueries(benchmark::State& state) {
  auto& f = fondo(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  bench::against_floor(state, 1, [&] { benchmark::DoNotOptimize(ok(client::conversations(*f.client))); },
                       [&] { client::bench::conversation_list_store_queries(*f.client); });
}

void BM_ConversationsAgainstBareSql(benchmark::State& state) {
  auto& f = fondo(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  bench::against_floor(state, 1, [&] { benchmark::DoNotOptimize(ok(client::conversations(*f.client))); },
                       [&] { bare_sql(f); });
}

// The list as the program's start asks it: the first store work of a freshly opened client, with
// no page of the file, scope key or blind index cached yet.
void BM_ConversationsFirstAfterOpening(benchmark::State& state) {
  auto& f = fondo(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    open_again(f);
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ok(client::conversations(*f.client)));
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
}

// Contacts, messages each: a small store, the program's start with 1,000 chats of 100 messages,
// and the full one of 1,000 contacts with 10,000 each.
BENCHMARK(BM_ConversationsAgainstStoreQueries)->Args({100, 1'000})->Args({1'000, 100})->Args({1'000, 10'000})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConversationsFirstAfterOpening)->Args({1'000, 100})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConversationsAgainstBareSql)->Args({100, 1'000})->Args({1'000, 100})->Args({1'000, 10'000})->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
