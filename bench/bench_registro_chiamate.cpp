// A page of the call log over a large register: one-to-one calls of many contacts and a long
// group-call register, against the store's two page reads it is made of. The log adds the
// scope (which contacts and groups are in view) and the merge of both halves; it must stay
// close to the reads themselves.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "floor.hpp"
#include "magazzino_bench.hpp"
#include "qv/client/client.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/facciata/registro_chiamate.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/gruppi/gruppi.hpp"
#include "qv/store/messaggi/registro_chiamate.hpp"
#include "qv/client/prova/motore.hpp"

namespace {

using namespace qv;
using store::bench::must;

// 200 contacts with 50 calls each make 10,000 one-to-one calls; with the 2,000 group entries, far
// more than one page of 500 can hold.
constexpr int kContatti = 200;
constexpr int kChiamateAContatto = 50;
constexpr int kGruppi = 20;
constexpr int kVociDiGruppo = 2'000;
constexpr std::uint32_t kPagina = 500;

// The folder comes first so that it is destroyed last, after the client that keeps its database
// there. The two lists hold the contacts' addresses as text and the group ids, the scope that the
// bare page reads are given.
struct Registro {
  qv::test::TemporaryFolder folder;
  std::optional<client::Client> client;
  std::vector<std::string> indirizzi;
  std::vector<std::string> gruppi;
};

// Files one contact and its calls in a single transaction. The numbers from `from` on belong to
// this contact alone: contact 3 gets 150 to 199, so its calls are also neighbours in time.
void file_calls(store::Store& store, const protocol::Contact& c, int from) {
  must(store::in_write_transaction(store, [&](store::Store& s) -> store::Result<void> {
    QV_TRY_VOID(store::put_contact(s, c, 1));
    for (int i = 0; i < kChiamateAContatto; ++i) {
      const int n = from + i;
      protocol::MessageBody::Text text;
      text.text = "chiamata";
      text.chiamata = protocol::FineChiamata{fmt::format("c{}", n), protocol::FineChiamata::Come::Parlata,
                                             static_cast<std::uint32_t>(1 + n % 600), false, n % 2 == 0};
      store::NewMessage m;
      m.peer = c.address;
      m.outgoing = n % 2 == 0;
      // Spread over the same span as the group entries, so both halves fill the page.
      m.at_ms = static_cast<std::uint64_t>(n) * 5;
      m.state = m.outgoing ? "inviato" : "ricevuto";
      // The call's number in eight hex digits keeps the uid unique across contacts: call 10 starts
      // with 0000000a.
      m.uid = fmt::format("{:08x}-0000-4000-8000-000000000000", n);
      m.speciale = protocol::MessageBody{text};
      QV_TRY(auto id, store::store_message(s, m, {}, m.at_ms));
      static_cast<void>(id);
    }
    return {};
  }));
}

// Built on the first call and kept for the process, since filling the store is far too slow to
// repeat for each run.
Registro& registro() {
  static std::unique_ptr<Registro> made;
  if (made) return *made;
  made = std::make_unique<Registro>();
  client::ClientConfig config;
  config.service_base_url = "https://127.0.0.1:9/";
  config.database_path = made->folder.path / "magazzino.db";
  auto opened = client::open_client(std::move(config), store::bench::bench_key());
  if (!opened) std::abort();
  made->client.emplace(std::move(*opened));
  // Held for the whole fill and released on return, before the measured reads take the same lock.
  auto store = test_engine(*made->client).store.lock();
  for (int i = 0; i < kContatti; ++i) {
    protocol::Contact c;
    c.address = {protocol::RealmId::public_realm(), Uuid::random()};
    c.username = fmt::format("persona{}", i);
    file_calls(*store, c, i * kChiamateAContatto);
    made->indirizzi.push_back(protocol::address_to_text(c.address));
  }
  for (int g = 0; g < kGruppi; ++g) {
    protocol::GroupInfo info;
    info.id = fmt::format("{:032x}", g + 1);
    info.name = fmt::format("gruppo {}", g);
    must(store::group_put(*store, info.id, protocol::serialize_group_info(info), 1));
    made->gruppi.push_back(info.id);
  }
  store::VociDiGruppo voci{kVociDiGruppo, {}};
  for (int n = 0; n < kVociDiGruppo; ++n) {
    // Entries go round the groups in turn, so entry 41 belongs to the group at index 1. They are
    // 25 ms apart against 5 ms for the one-to-one calls: the last falls at 49,975 against 49,995,
    // and 500 neighbouring entries hold about 417 calls and 83 group entries.
    voci.voci.push_back({static_cast<std::uint64_t>(n), made->gruppi[n % kGruppi], fmt::format("g{}", n),
                         static_cast<std::uint64_t>(n) * 25, n % 3 != 0, 30, false, n % 2 == 0, n % 5 == 0});
  }
  must(store::call_register_group_save(*store, voci));
  return *made;
}

// Each half is asked for a full page, as either could fill it alone: up to 1,000 rows are read for
// a page of 500.
void store_page_reads(Registro& r) {
  auto store = test_engine(*r.client).store.lock();
  benchmark::DoNotOptimize(must(store::call_register_page(*store, r.indirizzi, kPagina, std::nullopt)));
  benchmark::DoNotOptimize(must(store::call_register_group_page(*store, r.gruppi, kPagina, std::nullopt)));
}

void BM_CallLogPageAgainstStorePageReads(benchmark::State& state) {
  // Fetched before the measurement begins, so the fill is in neither side's time.
  auto& r = registro();
  bench::against_floor(
      state, 1,
      [&] {
        auto page = client::call_log_page(*r.client, kPagina, std::nullopt);
        // A short page would mean less work than the floor's and flatter the ratio, so the run
        // stops instead.
        if (!page || page->size() != kPagina) std::abort();
        benchmark::DoNotOptimize(page);
      },
      [&] { store_page_reads(r); });
}

BENCHMARK(BM_CallLogPageAgainstStorePageReads)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
