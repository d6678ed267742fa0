// The outbox flush per entry: a full run over 100 and 10,000 queued sends, and what an entry
// handed to the session with its id costs while they wait for their answers, against the bare
// listing of the whole outbox that a session reading it back would pay at every nudge.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "qv/client/client.hpp"
#include "qv/client/sessione.hpp"
#include "qv/client/stato_della_sessione.hpp"
#include "qv/protocol/servizio/uscita.hpp"
#include "qv/store/messaggi/outbox.hpp"
#include "qv/client/engine.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/client/prova/motore.hpp"

namespace {

using namespace qv;
using namespace qv::client;
using protocol::ClientFrame;
using protocol::Uscita;

// Takes every frame and keeps nothing.
class PresaMuta final : public trasporto::Presa {
 public:
  boost::asio::awaitable<trasporto::MessaggioDellaPresa> leggi() override { co_return trasporto::MessaggioDellaPresa{}; }
  boost::asio::awaitable<std::expected<void, std::string>> scrivi(std::string) override {
    co_return std::expected<void, std::string>{};
  }
  boost::asio::awaitable<void> chiudi() override { co_return; }
};

Client aperto() {
  ClientConfig config;
  config.service_base_url = "https://127.0.0.1:9";
  Key32 k;
  k.fill(7);
  auto client = open_client(std::move(config), SecretKey32(k));
  if (!client) std::abort();
  return std::move(*client);
}

Uscita::Socket voce_socket(std::string client_id, bool invio) {
  ClientFrame frame{ClientFrame::Ack{client_id}};
  if (invio) {
    ClientFrame::Send s;
    s.client_id = std::move(client_id);
    s.to = protocol::IdentityAddress{protocol::RealmId::public_realm(), Uuid::random()};
    s.to_device = Uuid::random();
    s.envelope.version = 1;
    s.envelope.payload.ciphertext = Bytes(512, 0x42);
    s.idempotenza = std::string(32, 'a');
    frame = {std::move(s)};
  }
  return Uscita::Socket{std::move(frame), std::string("uid"), std::nullopt};
}

std::string voce(std::string client_id, bool invio) {
  return protocol::serialize_uscita(Uscita{voce_socket(std::move(client_id), invio)});
}

std::vector<store::OutboxEntry> must_list(store::Store& store) {
  auto listed = store::outbox_list(store);
  if (!listed) std::abort();
  return std::move(*listed);
}

void riempi(Client& client, std::int64_t quante) {
  auto store = test_engine(client).store.lock();
  const auto testo = voce("c", true);
  for (std::int64_t i = 0; i < quante; ++i) {
    if (!store::outbox_insert(*store, as_bytes(testo), 1)) std::abort();
  }
}

EsitoDelFlush flush(Client& client, trasporto::Presa& presa) {
  return esecuzione::block_on(client.runtime(), flush_outbox(test_engine(client), presa));
}

void BM_FullFlushPerEntry(benchmark::State& state) {
  auto client = aperto();
  PresaMuta presa;
  for (auto _ : state) {
    state.PauseTiming();
    {
      auto store = test_engine(client).store.lock();
      const auto entries = must_list(*store);
      for (const auto& e : entries) (void)store::outbox_delete(*store, e.id);
    }
    riempi(client, state.range(0));
    state.ResumeTiming();
    benchmark::DoNotOptimize(flush(client, presa));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FullFlushPerEntry)->Arg(100)->Arg(10'000)->Unit(benchmark::kMillisecond);

// One entry written and handed to the session with its id while `range` sends wait for their
// answer: nothing else is opened.
void BM_QueuedEntryPerNudge(benchmark::State& state) {
  auto client = aperto();
  PresaMuta presa;
  riempi(client, state.range(0));
  const auto mark = flush(client, presa).mark;
  const auto nuova = voce_socket("nuova", true);
  const auto testo = protocol::serialize_uscita(Uscita{nuova});
  for (auto _ : state) {
    auto id = store::outbox_insert(*test_engine(client).store.lock(), as_bytes(testo), 1);
    if (!id) std::abort();
    VoceInUscita voce{*id, nuova};
    TentativiInSospeso sospesi;
    if (!esecuzione::block_on(client.runtime(), send_queued_entry(test_engine(client), presa, voce, mark, sospesi))) {
      std::abort();
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QueuedEntryPerNudge)->Arg(100)->Arg(10'000)->Unit(benchmark::kMicrosecond);

// The floor a session reading the whole outbox back would pay at every nudge: its listing.
void BM_WholeOutboxListing(benchmark::State& state) {
  auto client = aperto();
  riempi(client, state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(store::outbox_list(*test_engine(client).store.lock()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WholeOutboxListing)->Arg(100)->Arg(10'000)->Unit(benchmark::kMicrosecond);

}  // namespace
