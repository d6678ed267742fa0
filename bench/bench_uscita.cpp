// The outbox flush per entry: a full run over 100 and 10,000 queued sends, and the resume run
// that a nudge costs during a long flush, against the bare listing of the whole outbox that a
// resume run reopening everything would pay at every nudge.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "qv/client/client.hpp"
#include "qv/client/sessione.hpp"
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

std::string voce(std::string client_id, bool invio) {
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
  return protocol::serialize_uscita(Uscita{Uscita::Socket{std::move(frame), std::string("uid"), std::nullopt}});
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

EsitoDelFlush flush(Client& client, trasporto::Presa& presa, bool resume, std::int64_t mark) {
  return esecuzione::block_on(client.runtime(), flush_outbox(test_engine(client), presa, resume, mark));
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
    benchmark::DoNotOptimize(flush(client, presa, false, 0));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FullFlushPerEntry)->Arg(100)->Arg(10'000)->Unit(benchmark::kMillisecond);

// One nudge while `range` sends wait for their answer: only the new entry is opened.
void BM_ResumeFlushPerNudge(benchmark::State& state) {
  auto client = aperto();
  PresaMuta presa;
  riempi(client, state.range(0));
  auto mark = flush(client, presa, false, 0).mark;
  const auto nuova = voce("nuova", false);
  for (auto _ : state) {
    if (!store::outbox_insert(*test_engine(client).store.lock(), as_bytes(nuova), 1)) std::abort();
    mark = flush(client, presa, true, mark).mark;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ResumeFlushPerNudge)->Arg(100)->Arg(10'000)->Unit(benchmark::kMicrosecond);

// The floor a resume run that lists and unseals the whole outbox would pay at every nudge.
void BM_WholeOutboxListing(benchmark::State& state) {
  auto client = aperto();
  riempi(client, state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(store::outbox_list(*test_engine(client).store.lock()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WholeOutboxListing)->Arg(100)->Arg(10'000)->Unit(benchmark::kMicrosecond);

}  // namespace
