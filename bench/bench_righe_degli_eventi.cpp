// The row an event carries to the window, built as the history shows it, in stores of 10, 100
// and 1,000 chats of 20 messages each, every chat with its discretion slot: a chat's row and a group's row from a member who is our
// contact. Each against the bare read of the same row (the floor), and against the whole
// conversation list, which the row once read for every event: the row should stay flat as the
// chats grow while the list grows with them; and against opening every contact, which the row's
// read once did to find its one chat. And one chat's discretion, which each row asks for,
// read from its own slot against the whole record it was once read from.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comandi/pagina_di_storia.hpp"
#include "floor.hpp"
#include "magazzino_bench.hpp"
#include "media/registro_media.hpp"
#include "qv/client/client.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/facciata/conversazioni.hpp"
#include "qv/client/facciata/messaggi_di_gruppo.hpp"
#include "qv/client/facciata/storia.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/messaggi/sealed_group_message.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/discrezione.hpp"
#include "qv/store/gruppi/gruppi.hpp"
#include "qv/store/gruppi/messaggi_di_gruppo.hpp"
#include "qv/store/messaggi/cronologia.hpp"
#include "viste/aperti.hpp"
#include "viste/protezione.hpp"
#include "qv/client/prova/motore.hpp"

namespace {

using namespace qv;
using store::bench::must;

template <typename T>
T ok(std::expected<T, client::ClientError> r) {
  if (!r) std::abort();
  return std::move(*r);
}

constexpr int kMessaggiPerChat = 20;
constexpr int kMembri = 5;
constexpr std::string_view kGruppo = "gruppo-del-banco";

struct Fondo {
  qv::test::TemporaryFolder folder;
  std::optional<client::Client> client;
  std::vector<protocol::Contact> contatti;
  std::int64_t riga_di_chat = 0;
  std::int64_t riga_di_gruppo = 0;
  std::shared_ptr<desktop::RegistroMedia> registro = desktop::new_registro(desktop::RegistroAperti::create({}, {}));
  desktop::Protezione protezione;
};

void put_group(store::Store& store, const std::vector<protocol::Contact>& contatti) {
  protocol::GroupInfo g;
  g.id = std::string(kGruppo);
  g.name = "gita";
  for (int i = 0; i < kMembri; ++i) {
    protocol::MemberRef m;
    m.address = contatti[static_cast<std::size_t>(i)].address;
    m.device = Uuid::random();
    m.label = contatti[static_cast<std::size_t>(i)].username;
    g.members.push_back(std::move(m));
  }
  must(store::group_put(store, g.id, protocol::serialize_group_info(g), 1));
}

Fondo& fondo(int chats) {
  static std::map<int, std::unique_ptr<Fondo>> made;
  auto& slot = made[chats];
  if (slot) return *slot;
  slot = std::make_unique<Fondo>();
  slot->protezione.set_global_switch(false);
  client::ClientConfig config;
  config.service_base_url = "https://127.0.0.1:9/";
  config.database_path = slot->folder.path / "magazzino.db";
  slot->client.emplace(ok(client::open_client(std::move(config), store::bench::bench_key())));
  auto store = test_engine(*slot->client).store.lock();
  for (int i = 0; i < chats; ++i) {
    protocol::Contact c;
    c.address = {protocol::RealmId::public_realm(), Uuid::random()};
    c.username = "persona" + std::to_string(i);
    must(store::put_contact(*store, c, 1));
    store::bench::write_sealed_rows(*store, c.address, 0, kMessaggiPerChat);
    slot->contatti.push_back(std::move(c));
  }
  // As a store holds them once any chat's settings were saved: a slot for every chat.
  std::vector<std::string> live;
  for (const auto& c : slot->contatti) live.push_back(store::peer_idx_of(*store, protocol::address_to_text(c.address)).hex());
  store::DiscrezioniLocali locali;
  must(store::discrezione_save_all(*store, locali, live));
  store::bench::write_sealed_rows(*store, slot->contatti.front().address, kMessaggiPerChat, 1);
  slot->riga_di_chat = must(store::last_shown_message(*store, slot->contatti.front().address, false))->id;
  put_group(*store, slot->contatti);
  protocol::SealedGroupMessage m;
  m.sender = slot->contatti[1].username;
  m.body = "ci vediamo alle nove";
  m.uid = Uuid::random().text();
  slot->riga_di_gruppo = must(store::group_message_insert(
      *store, {std::string(kGruppo), false, protocol::json::to_json(m), 2'000, "ricevuto"}));
  return *slot;
}

desktop::VetrinaDellaStoria vetrina_of(Fondo& f) { return {*f.registro, f.protezione, nullptr, 0}; }

void chat_row(Fondo& f) {
  const auto vetrina = vetrina_of(f);
  auto riga = ok(client::message_row(*f.client, f.riga_di_chat));
  const std::string peer = riga->message.peer;
  benchmark::DoNotOptimize(desktop::history_page_views(*f.client, vetrina, peer, {std::move(*riga)}));
}

void group_row(Fondo& f) {
  const auto vetrina = vetrina_of(f);
  auto riga = ok(client::group_message_row(*f.client, kGruppo, f.riga_di_gruppo));
  benchmark::DoNotOptimize(desktop::group_history_page_views(*f.client, vetrina, kGruppo, {std::move(*riga)}));
}

void BM_ChatRowAgainstItsRead(benchmark::State& state) {
  auto& f = fondo(static_cast<int>(state.range(0)));
  bench::against_floor(state, 1, [&] { chat_row(f); },
                       [&] { benchmark::DoNotOptimize(ok(client::message_row(*f.client, f.riga_di_chat))); });
}

void BM_GroupRowAgainstItsRead(benchmark::State& state) {
  auto& f = fondo(static_cast<int>(state.range(0)));
  bench::against_floor(state, 1, [&] { group_row(f); }, [&] {
    benchmark::DoNotOptimize(ok(client::group_message_row(*f.client, kGruppo, f.riga_di_gruppo)));
  });
}

void BM_ChatRowAgainstTheList(benchmark::State& state) {
  auto& f = fondo(static_cast<int>(state.range(0)));
  bench::against_floor(state, 1, [&] { chat_row(f); },
                       [&] { benchmark::DoNotOptimize(ok(client::conversations(*f.client))); });
}

void BM_ChatRowAgainstTheBook(benchmark::State& state) {
  auto& f = fondo(static_cast<int>(state.range(0)));
  bench::against_floor(state, 1, [&] { chat_row(f); }, [&] {
    auto store = test_engine(*f.client).store.lock();
    benchmark::DoNotOptimize(must(store::list_contacts(*store)));
  });
}

void BM_OneDiscretionAgainstTheWholeRecord(benchmark::State& state) {
  auto& f = fondo(static_cast<int>(state.range(0)));
  auto store = test_engine(*f.client).store.lock();
  const auto& peer = f.contatti.front().address;
  bench::against_floor(state, 10, [&] { benchmark::DoNotOptimize(must(store::discrezione_get(*store, peer))); }, [&] {
    auto locali = must(store::discrezione_load_all(*store));
    benchmark::DoNotOptimize(store::discrezione_lookup(*store, locali->voci, peer));
  });
}

BENCHMARK(BM_ChatRowAgainstItsRead)->Arg(10)->Arg(100)->Arg(1'000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GroupRowAgainstItsRead)->Arg(10)->Arg(100)->Arg(1'000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChatRowAgainstTheList)->Arg(10)->Arg(100)->Arg(1'000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChatRowAgainstTheBook)->Arg(10)->Arg(100)->Arg(1'000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OneDiscretionAgainstTheWholeRecord)->Arg(10)->Arg(100)->Arg(1'000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
