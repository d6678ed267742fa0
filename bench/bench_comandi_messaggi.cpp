// The conversation list over 2,000 contacts and a search with no hit over 100,000 messages,
// each as the interface calls it (the dispatcher, the command's checks, its JSON reply) beside
// the facade call alone, and the facade beside its floor: the list's store queries with the
// last message opened, and a scan that opens every row. Goals: the command adds at most 25 %
// to the facade; the facade stays within 1.5x (list) and 2x (search) of its floor.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "comandi/dispatcher.hpp"
#include "comandi/stati_dei_messaggi.hpp"
#include "comandi/tabella.hpp"
#include "elenco_bench.hpp"
#include "floor.hpp"
#include "magazzino_bench.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/client/facciata/conversazioni.hpp"
#include "qv/client/facciata/storia.hpp"
#include "qv/esecuzione/orologio.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/sealed_blob.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/test/temporary_folder.hpp"
#include "qv/client/prova/motore.hpp"

namespace {

using namespace qv;
using namespace qv::desktop;
using store::bench::must;

constexpr std::string_view kNoHit = "nessuno scrive questo";

// Runs each command's task at once, on the caller's thread.
class GuscioDiBanco final : public Applicazione {
 public:
  void avvia(std::move_only_function<void()> compito) override { compito(); }
};

class RispostaTenuta final : public CanaleDiRisposta {
 public:
  explicit RispostaTenuta(std::string& dove) : dove_(dove) {}
  void rispondi(std::uint32_t, std::uint32_t, Risposta risposta) override {
    if (!risposta || !risposta->starts_with(R"({"ok":)")) std::abort();
    dove_ = std::move(*risposta);
  }

 private:
  std::string& dove_;
};

// A core opened on a store of its own, no service, and the states the message commands take.
struct Banco {
  Banco() {
    const auto percorsi = Percorsi::data_folder_layout(folder.path / "dati");
    std::filesystem::create_directories(percorsi.cartella);
    Piattaforma piattaforma;
    piattaforma.orologio = esecuzione::orologio_di_sistema();
    nucleo = std::make_shared<Nucleo>(percorsi, ConfigurazioneNucleo{"https://127.0.0.1:9/", "", "", "", 0}, piattaforma);
    ConfigurazioneClient c;
    c.chiave_del_magazzino = store::bench::bench_key();
    c.servizio = "https://127.0.0.1:9/";
    c.database = percorsi.database;
    c.media = percorsi.media;
    c.tmp = percorsi.tmp;
    auto aperto = open_client(std::move(c));
    if (!aperto) std::abort();
    nucleo->imposta_stato(std::move(*aperto));
    guscio.stati.gestisci(nucleo);
    manage_message_states(guscio.stati, nucleo);
  }

  client::Client& client() { return *(*nucleo->nucleo_client())->client(); }

  const std::string& chiama(const char* comando, std::string_view corpo) {
    Invocazione i;
    i.comando = comando;
    i.argomenti = corpo_from_json_text(std::string(corpo));
    i.finestra = "principale";
    i.canale = std::make_unique<RispostaTenuta>(risposta);
    i.permesso.finestra = "principale";
    i.applicazione = &guscio;
    if (!dispatch_command(std::move(i))) std::abort();
    return risposta;
  }

  protocol::Contact contatto(int n) {
    protocol::Contact c;
    c.address = {protocol::RealmId::public_realm(), Uuid::random()};
    c.username = fmt::format("persona{}", n);
    auto store = test_engine(client()).store.lock();
    must(store::put_contact(*store, c, 1));
    return c;
  }

  qv::test::TemporaryFolder folder;
  GuscioDiBanco guscio;
  std::shared_ptr<Nucleo> nucleo;
  std::string risposta;
};

struct ConElenco {
  Banco banco;
  ConElenco() {
    for (int i = 0; i < 2'000; ++i) {
      const auto c = banco.contatto(i);
      auto store = test_engine(banco.client()).store.lock();
      store::bench::write_sealed_rows(*store, c.address, i * 10, 10);
    }
  }
};

Banco& con_elenco() {
  static ConElenco c;
  return c.banco;
}

struct ConConversazione {
  Banco banco;
  protocol::Contact unico = banco.contatto(0);
  ConConversazione() {
    auto store = test_engine(banco.client()).store.lock();
    store::bench::write_sealed_rows(*store, unico.address, 0, 100'000);
  }
};

ConConversazione& con_cronologia() {
  static ConConversazione c;
  return c;
}

void BM_ConversationsCommandAgainstFacade(benchmark::State& state) {
  auto& b = con_elenco();
  qv::bench::against_floor(state, 1, [&] { benchmark::DoNotOptimize(b.chiama("qv_client_conversations", "{}")); },
                           [&] { benchmark::DoNotOptimize(client::conversations(b.client())); });
}
BENCHMARK(BM_ConversationsCommandAgainstFacade)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ConversationsFacadeAgainstStoreQueries(benchmark::State& state) {
  auto& b = con_elenco();
  qv::bench::against_floor(state, 1, [&] { benchmark::DoNotOptimize(client::conversations(b.client())); },
                           [&] { client::bench::conversation_list_store_queries(b.client()); });
}
BENCHMARK(BM_ConversationsFacadeAgainstStoreQueries)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SearchCommandAgainstFacade(benchmark::State& state) {
  auto& c = con_cronologia();
  const auto corpo = fmt::format(R"({{"query":"{}"}})", kNoHit);
  qv::bench::against_floor(state, 1, [&] { benchmark::DoNotOptimize(c.banco.chiama("qv_client_search", corpo)); },
                           [&] { benchmark::DoNotOptimize(client::search_messages(c.banco.client(), kNoHit)); });
}
BENCHMARK(BM_SearchCommandAgainstFacade)->UseManualTime()->Unit(benchmark::kMillisecond);

// Every row of the store opened under the conversation's key, and nothing else.
void BM_SearchFacadeAgainstScan(benchmark::State& state) {
  auto& c = con_cronologia();
  auto& client = c.banco.client();
  const auto chiave = [&] {
    auto store = test_engine(client).store.lock();
    return must(store::scope_key_get(*store, store::KeyScope::peer(protocol::address_to_text(c.unico.address)))).value();
  }();
  qv::bench::against_floor(
      state, 1, [&] { benchmark::DoNotOptimize(client::search_messages(client, kNoHit)); },
      [&] {
        auto store = test_engine(client).store.lock();
        auto righe = must(store->connection().prepare("SELECT sealed_body FROM messages"));
        std::size_t aperte = 0;
        while (must(righe.step())) aperte += store::open_sealed_blob(chiave.expose(), must(righe.blob_view(0))).has_value();
        if (aperte != 100'000) std::abort();
      });
}
BENCHMARK(BM_SearchFacadeAgainstScan)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
