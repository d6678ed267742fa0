// Receiving 1,000 one-to-one messages from a contact into a conversation that already holds 10,000
// rows, one delivery at a time through the intake and the real processing (digest test, session
// choice, sender check, duplicate check, the row with its owed announcement, its events), next to
// its floor: one ratchet decryption and one sealed insert. In memory and on disk (the store as it
// opens, synchronous = FULL; the deliveries synced once for every 64, as the session acknowledges
// a burst, the floor's inserts each on its own), with the syncs per message, and with 1,000 other
// contacts in the book, which should cost nothing per message. The goal in memory is the 2.89
// the receive took before messages owed to the interface were marked. The mark is a sealed
// column that the row's own insert writes and the next delivery's commit clears, with no write
// of its own; what it still costs is its seal, its entry in the index of owed rows, and the
// clear's rewrite of the previous row. The figures are the medians of the eight batches, so that a
// batch another process cut short does not move them. Then the session's read and write in its
// stored form against the JSON that sessions were stored as before.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include <fmt/format.h>

#include "floor.hpp"
#include "magazzino_bench.hpp"
#include "qv/client/client.hpp"
#include "qv/client/ricezione.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/protocol/uno_a_uno/envelope_binding.hpp"
#include "qv/prova/ricezione.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/test/temporary_folder.hpp"
#include "sincronie.hpp"
#include "qv/client/prova/motore.hpp"

namespace {

using namespace qv;
using namespace qv::client;

constexpr int kRighe = 10'000;
constexpr int kMessaggi = 1'000;
// The session's acknowledgements of a burst that wait for one sync.
constexpr std::size_t kConfermeInsieme = 64;

// On disk when a folder is given.
Client open_receiver(const qv::test::TemporaryFolder* folder, const char* name) {
  Key32 k;
  k.fill(0x5a);
  ClientConfig config;
  config.service_base_url = "https://127.0.0.1:9/";
  if (folder) config.database_path = folder->path / name;
  auto client = open_client(std::move(config), SecretKey32(k), {});
  if (!client) throw std::runtime_error(error_text(client.error()));
  return std::move(*client);
}

void add_contacts(store::Store& store, std::int64_t count) {
  store::bench::must(store::in_write_transaction(store, [&](store::Store& s) -> store::Result<void> {
    for (std::int64_t i = 0; i < count; ++i) {
      protocol::Contact c;
      c.address = {protocol::RealmId::public_realm(), Uuid::random()};
      c.username = fmt::format("persona{}", i);
      QV_TRY_VOID(store::put_contact(s, c, 1));
    }
    return {};
  }));
}

protocol::Contact contact_of(const prova::Dispositivo& d, std::string username) {
  protocol::Contact c;
  c.address = d.indirizzo;
  c.username = std::move(username);
  c.identity = d.pubblica();
  return c;
}

void BM_ReceiveAgainstFloor(benchmark::State& state) {
  const bool on_disk = state.range(0) != 0;
  qv::test::TemporaryFolder folder;
  Client client = open_receiver(on_disk ? &folder : nullptr, "noi.db");
  Engine& engine = test_engine(client);
  prova::Dispositivo noi;
  const auto bundle = prova::prepara(engine, noi);
  prova::Scrivente anna(bundle);
  const auto iniziale = anna.sessione.iniziale;
  {
    auto store = engine.store.lock();
    store::bench::must(store::put_contact(*store, contact_of(anna.io, "anna"), 1));
  }
  prova::must(esecuzione::block_on(client.runtime(), receive_delivery(engine, anna.io.indirizzo, anna.io.id,
                                                                      anna.scrivi("primo"), iniziale, 1)));
  // The message after a new session asks the service for the sender's device list, which here
  // fails on the network: a cost of the new session, taken before the timing.
  prova::must(esecuzione::block_on(client.runtime(), receive_delivery(engine, anna.io.indirizzo, anna.io.id,
                                                                      anna.scrivi("secondo"), std::nullopt, 1)));
  {
    auto store = engine.store.lock();
    store::bench::write_sealed_rows(*store, anna.io.indirizzo, 0, kRighe);
    add_contacts(*store, state.range(1));
  }

  // The floor: another client's responder session, its ratchet messages opened bare and stored
  // as sealed rows.
  prova::Dispositivo altro;
  Client floor_client = open_receiver(on_disk ? &folder : nullptr, "altro.db");
  test_engine(floor_client).ricezione.use_processing(std::make_shared<prova::ElaborazioneDiProva>());
  const auto floor_bundle = prova::prepara(test_engine(floor_client), altro);
  prova::Scrivente bruno(floor_bundle);
  prova::must(esecuzione::block_on(floor_client.runtime(),
                                   receive_delivery(test_engine(floor_client), bruno.io.indirizzo, bruno.io.id,
                                                    bruno.scrivi("primo"), bruno.sessione.iniziale, 1)));
  protocol::RatchetState nudo = [&] {
    auto store = test_engine(floor_client).store.lock();
    auto stored = *store::session_get(*store, bruno.io.indirizzo, bruno.io.id);
    if (!stored) std::abort();
    auto snapshot = protocol::session_snapshot_from_stored(ByteView(*stored));
    return protocol::session_from_stored(*snapshot)->ratchet;
  }();

  std::vector<protocol::Envelope> buste;
  std::vector<protocol::Envelope> nude;
  for (int i = 0; i < kMessaggi * 8; ++i) {
    buste.push_back(anna.scrivi(fmt::format("messaggio {}", i)));
    nude.push_back(bruno.scrivi(fmt::format("messaggio {}", i)));
  }
  std::size_t next = 0;
  std::size_t next_floor = 0;
  std::uint64_t syncs = 0;
  std::uint64_t floor_syncs = 0;
  // A sync costs milliseconds: fewer messages per batch on disk. The batch is one task on the
  // runtime, as the session's deliveries are.
  // Each delivered now, as the service delivers, so that its row follows the conversation's.
  auto receive = [&](std::size_t n) -> boost::asio::awaitable<void> {
    for (std::size_t i = 0; i < n; ++i) {
      const auto& b = buste[next++ % buste.size()];
      benchmark::DoNotOptimize(co_await receive_delivery(engine, anna.io.indirizzo, anna.io.id, b, std::nullopt,
                                                         engine.orologio->unix_ms()));
      if (next % kConfermeInsieme == 0) store::bench::must(store::sync_unsynced_commits(*engine.store.lock()));
    }
  };
  qv::bench::batch_against_floor(
      state, on_disk ? kMessaggi / 10 : kMessaggi,
      [&](std::size_t n) {
        const auto before = qv::bench::syncs_so_far();
        esecuzione::block_on(client.runtime(), receive(n));
        syncs += qv::bench::syncs_so_far() - before;
      },
      [&] {
        const auto before = qv::bench::syncs_so_far();
        const auto& b = nude[next_floor++ % nude.size()];
        benchmark::DoNotOptimize(protocol::ratchet_decrypt(nudo, b.payload, protocol::envelope_aad(b)));
        store::NewMessage m;
        m.peer = bruno.io.indirizzo;
        m.at_ms = next_floor;
        m.state = "ricevuto";
        m.body = "messaggio";
        m.uid = fmt::format("{:08x}-0000-4000-8000-000000000001", next_floor);
        auto store = test_engine(floor_client).store.lock();
        benchmark::DoNotOptimize(store::store_message(*store, m, {}, 0));
        floor_syncs += qv::bench::syncs_so_far() - before;
      },
      qv::bench::Riassunto::Mediana);
  if (!on_disk) state.SetLabel("goal: ratio <= 2.89");
  state.counters["syncs_per_msg"] = static_cast<double>(syncs) / static_cast<double>(next);
  state.counters["floor_syncs_per_msg"] = static_cast<double>(floor_syncs) / static_cast<double>(next_floor);
}
BENCHMARK(BM_ReceiveAgainstFloor)
    ->ArgNames({"disco", "altri_contatti"})
    ->ArgsProduct({{0, 1}, {0, 1'000}})
    ->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(8);

// One message's worth of session work, as receiving does it: the stored session read and opened,
// then written back, in the stored form against the JSON form (the ratio), with each form's bytes.
void BM_SessionStoredFormAgainstJson(benchmark::State& state) {
  Client client = open_receiver(nullptr, "noi.db");
  Engine& engine = test_engine(client);
  prova::Dispositivo noi;
  const auto bundle = prova::prepara(engine, noi);
  prova::Scrivente anna(bundle);
  prova::must(esecuzione::block_on(client.runtime(), receive_delivery(engine, anna.io.indirizzo, anna.io.id,
                                                                      anna.scrivi("primo"), anna.sessione.iniziale, 1)));
  auto store = engine.store.lock();
  const auto letta = *store::session_get(*store, anna.io.indirizzo, anna.io.id);
  if (!letta) std::abort();
  const auto session = *protocol::session_from_stored_form(ByteView(*letta));
  const auto stored = protocol::session_to_stored_form(session, 2);
  const auto json = protocol::session_snapshot_to_json(protocol::session_to_stored(session));
  // Each form under a device of its own, so that each read finds its own form.
  const Uuid in_bytes = Uuid::random();
  const Uuid in_json = Uuid::random();
  store::bench::must(store::session_put(*store, anna.io.indirizzo, in_bytes, ByteView(stored), 1));
  store::bench::must(store::session_put(*store, anna.io.indirizzo, in_json, ByteView(json), 1));
  qv::bench::against_floor(
      state, 100,
      [&] {
        auto read = *store::session_get(*store, anna.io.indirizzo, in_bytes);
        if (!read) std::abort();
        auto live = *protocol::session_from_stored_form(ByteView(*read));
        const auto bytes = protocol::session_to_stored_form(live, 2);
        store::bench::must(store::session_put(*store, anna.io.indirizzo, in_bytes, ByteView(bytes), 2));
      },
      [&] {
        auto read = *store::session_get(*store, anna.io.indirizzo, in_json);
        if (!read) std::abort();
        auto live = *protocol::session_from_stored(*protocol::json::from_json<protocol::SessionSnapshot>(as_text(ByteView(*read))));
        const auto text = protocol::session_snapshot_to_json(protocol::session_to_stored(live));
        store::bench::must(store::session_put(*store, anna.io.indirizzo, in_json, ByteView(text), 2));
      });
  state.counters["stored_bytes"] = static_cast<double>(stored.size());
  state.counters["json_bytes"] = static_cast<double>(json.size());
}
BENCHMARK(BM_SessionStoredFormAgainstJson)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace
