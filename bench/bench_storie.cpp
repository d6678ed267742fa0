// A contact's story received while 4,096 stories are held, next to its floor: one sealed meta
// write of the stories document it leaves behind. The stories state is one document read,
// changed and written whole, so the parse and the serialisation are what ours adds. In memory
// and on disk (the store as it opens).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "floor.hpp"
#include "magazzino_bench.hpp"
#include "qv/client/storie.hpp"
#include "qv/protocol/json.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/test/temporary_folder.hpp"

namespace {

using namespace qv;
using namespace qv::client;
using store::bench::must;

constexpr std::uint64_t kOra = 1'700'000'000'000;
constexpr int kAutori = 65;

protocol::AttachmentRef attachment(const std::string& id, std::uint64_t scade) {
  protocol::AttachmentRef ref;
  ref.id = "blob-" + id;
  ref.key = std::string(64, 'a');
  ref.size = 250'000;
  ref.mime = "image/jpeg";
  ref.scade_alle_ms = scade;
  return ref;
}

protocol::IdentityAddress address(int n) {
  return *protocol::parse_address(fmt::format("realm:PUBLIC/aci:{:08x}-1111-4111-8111-111111111111", n));
}

// 4,095 live stories of 65 authors, with room for a 4,096th; the sender has written and been
// written to, so its stories are kept.
void fill(store::Store& store, const protocol::IdentityAddress& sender) {
  StatoStorie stato;
  for (int i = 0; i < static_cast<int>(kStorieVive) - 1; ++i) {
    const auto id = fmt::format("{:032x}", i);
    stato.ricevute.push_back({id, protocol::address_to_text(address(i % kAutori)), attachment(id, kOra + kVitaMassimaMs),
                              protocol::TipoStoria::Foto, std::string("una storia di prova"), kOra,
                              kOra + kVitaMassimaMs, false, false, std::nullopt, false});
  }
  must(store::in_write_transaction(store, [&](store::Store& s) -> store::Result<void> {
    protocol::Contact c;
    c.address = sender;
    c.username = "amica";
    QV_TRY_VOID(store::put_contact(s, c, kOra));
    for (const bool outgoing : {true, false}) {
      store::NewMessage m;
      m.peer = sender;
      m.outgoing = outgoing;
      m.at_ms = kOra;
      m.state = outgoing ? "consegnato" : "ricevuto";
      m.body = "ciao";
      m.uid = fmt::format("0000000{}-0000-4000-8000-000000000000", outgoing ? 1 : 2);
      QV_TRY_VOID(store::store_message(s, m, {}, 0));
    }
    return {};
  }));
  if (!save_stories_state(store, stato)) std::abort();
}

store::Store open_store(const qv::test::TemporaryFolder* folder) {
  if (folder) return must(store::store_open((folder->path / "s.qvdb").string(), store::bench::bench_key()));
  return must(store::store_open_in_memory(store::bench::bench_key()));
}

void BM_StoryReceivedAgainstSealedWrite(benchmark::State& state) {
  qv::test::TemporaryFolder folder;
  auto store = open_store(state.range(0) != 0 ? &folder : nullptr);
  const auto own = address(9000);
  const auto sender = address(9001);
  fill(store, sender);

  // Each story lives one ms, so the next one finds it expired, prunes it and takes its place:
  // every call accepts, always over 4,096 held.
  std::uint64_t now = kOra;
  auto receive = [&] {
    ++now;
    protocol::MessageBody::Storia storia;
    storia.id = fmt::format("{:032x}", now);
    storia.allegato = attachment(storia.id, now + 1);
    storia.testo = "una storia di prova";
    storia.pubblicata_alle_ms = now;
    // Inside a write transaction, as the delivery that carries it holds one.
    const bool kept = must(store::in_write_transaction(store, [&](store::Store& s) -> store::Result<bool> {
      auto r = receive_story(s, sender, own, storia, now);
      if (!r) std::abort();
      return *r;
    }));
    if (!kept) std::abort();
  };
  receive();
  const auto bytes = must(store::meta_get(store, kChiaveStorie)).value();
  const ByteView document(bytes);
  auto floor = [&] {
    must(store::in_write_transaction(store, [&](store::Store& s) { return store::meta_put(s, "pavimento", document); }));
  };
  qv::bench::against_floor(state, 1, receive, floor);
  if (must(store::meta_get(store, kChiaveStorie)).value().size() != bytes.size()) std::abort();
  state.counters["document_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_StoryReceivedAgainstSealedWrite)->ArgName("on_disk")->Arg(0)->Arg(1)->UseManualTime();

}  // namespace
