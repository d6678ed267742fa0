// One text to a group of 100 member devices, the sealed way on loopback to the test service,
// against the sum of its parts measured alone in the same run: one MLS encryption, one save of
// the participant's state, 100 envelope seals and 100 sealed posts on the client's connection.
// Then the same send with the participant holding 100 further groups, whose state every save
// seals too, against the send of a participant with the one group, the two taken in turn.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qv/client/client.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/facciata/messaggi_di_gruppo.hpp"
#include "gruppi/buste.hpp"
#include "gruppi/creazione.hpp"
#include "gruppi/mls/cifratura.hpp"
#include "gruppi/mls/commit.hpp"
#include "gruppi/mls/diritti.hpp"
#include "gruppi/mls/gruppo.hpp"
#include "gruppi/mls/legame.hpp"
#include "gruppi/mls/pacchetti.hpp"
#include "gruppi/mls/partecipante.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "gruppi/stato_dei_gruppi.hpp"
#include "gruppi/stato_mls.hpp"
#include "qv/client/comune.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/comune/request_transcripts.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/servizio/richieste_api.hpp"
#include "qv/servizio/account_di_prova.hpp"
#include "qv/servizio/cliente.hpp"
#include "qv/servizio/servizio.hpp"
#include "qv/store/account/account.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/test/temporary_folder.hpp"
#include "qv/trasporto/api/messaggi.hpp"

#include "cliente_bench.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/client/prova/motore.hpp"

namespace {

using namespace qv;
using namespace qv::client;
namespace mls = gruppi::mls;
using Clock = std::chrono::steady_clock;

// Sets bea's device count, the leaves added to the timed group, and so the number of seals and
// posts in each round of the floor.
constexpr std::size_t kDispositivi = 100;

// Takes the value out by move, so move-only results pass through, and ends the process on an error
// so that no figure comes from a half-made setup.
template <class T, class E>
T must(std::expected<T, E> v) {
  if (!v) std::abort();
  return std::move(*v);
}

// Loading can fail in two ways, handled apart: `must` stops on an error, the next check on a load
// that worked but found no group under this id.
mls::GroupHandle handle_of(gruppi::MlsParticipant& participant, const std::string& group_id) {
  const auto id = from_hex(group_id);
  if (!id) std::abort();
  auto loaded = must(mls::mls_group_load(participant.participant(), *id));
  if (!loaded) std::abort();
  return std::move(*loaded);
}

// Ada's device on disk, the store as it opens, with one group of bea's 100 devices and
// `altri` further groups with one of them each.
struct Banco {
  explicit Banco(std::size_t altri) {
    ada.registra(servizio.stato());
    bea.registra(servizio.stato());
    client.emplace(qv::bench::client_of_service(servizio, folder.path / "magazzino.db"));
    {
      // The inner braces release the store's lock before the groups are made through the same
      // engine.
      auto st = engine().store.lock();
      const auto& mio = ada.dispositivi.front();
      SecretKey32 dh;
      system_random().fill(dh.mut());
      if (!store::identity_save(*st, ada.indirizzo, "ada", SecretKey32(mio.firma.view()), std::move(dh)) ||
          !store::device_id_put(*st, mio.id) || !store::chiave_account_put(*st, ada.chiave(), std::nullopt)) {
        std::abort();
      }
    }
    // Has to come before the first `new_group`: `device_of_bea` copies the access key into each
    // member, so groups made earlier would carry a key that the service was never given.
    publish_access_key();
    for (std::size_t i = 0; i < kDispositivi; ++i) tutti.push_back(i);
    group_id = new_group(tutti);
    // The modulo keeps the index within bea's devices: with `altri` at 100, g runs from 0 to 99
    // and each device gets one further group; a g of 100 would start again at device 0.
    for (std::size_t g = 0; g < altri; ++g) (void)new_group({g % kDispositivi});
  }

  Engine& engine() { return test_engine(*client); }

  // Draws the key and publishes only its SHA-256 digest, signed by bea's first device. The key
  // itself stays in `access_key`, from which the leaves and the floor's posts take it in hex.
  void publish_access_key() {
    system_random().fill(access_key);
    const auto digest = to_hex(crypto::sha256(access_key));
    const auto text = protocol::access_digest_transcript(bea.indirizzo, digest, std::nullopt, 1);
    if (!text) std::abort();
    const protocol::AccessPublication pub{bea.indirizzo, digest, std::nullopt, 1,
                                          crypto::ed25519_sign(bea.dispositivi.front().firma, *text)};
    servizio::prova::Cliente http(servizio.ca_pem(), servizio.porta());
    if (http.chiedi("POST", "/v1/access", protocol::json::to_json(pub)).stato != 200) std::abort();
  }

  // Bea's device i as its own client would make its leaf.
  std::unique_ptr<mls::Participant> device_of_bea(std::size_t i) const {
    protocol::MemberRef m;
    m.address = bea.indirizzo;
    m.device = bea.dispositivi[i].id;
    m.identity = bea.dispositivi[i].identita;
    m.access_key = to_hex(access_key);
    m.label = "bea";
    auto signer = mls::Signer::generate();
    // The signature covers a transcript of the member and the new signer's public key, so the
    // signer is generated first and the member's other fields are filled in before this line.
    // Changing either afterwards would leave the binding signed over something else.
    m.legame = to_hex(crypto::ed25519_sign(bea.dispositivi[i].firma, mls::legame_foglia_transcript(m, signer.public_key)));
    return std::make_unique<mls::Participant>(std::move(m), std::move(signer));
  }

  // A group made here with bea's devices added at once, as a landed addition leaves it; its
  // key renewal put off, so that no commit runs inside the timed sends.
  std::string new_group(const std::vector<std::size_t>& devices) {
    // The group operations lock is a local of the coroutine, so it stays held until `create_group`
    // has finished.
    auto made = must(esecuzione::block_on(client->runtime(), [](Engine& e) -> boost::asio::awaitable<std::expected<protocol::GroupInfo, ClientError>> {
      auto held = co_await e.gruppi.group_ops_lock.prendi();
      co_return co_await create_group(e, "banco", false);
    }(engine())));
    // Opened only after the creation, so that the participant's state already contains the group
    // that `handle_of` looks up.
    auto participant = must(gruppi::participant_state_open(engine()));
    auto handle = handle_of(*participant, made.id);
    std::vector<qv::mls::KeyPackage> packages;
    for (const auto i : devices) {
      auto device = device_of_bea(i);
      packages.push_back(must(mls::new_key_package(*device)));
    }
    (void)must(mls::commit_add_members(handle, participant->participant(), packages));
    if (!must(gruppi::save_mls_state_locked(engine(), *participant, false)).scritto()) std::abort();
    auto record = must(gruppi::load_group_info_locked(engine(), made.id));
    // Members and epoch are read from the handle after the commit, so that the stored record and
    // the saved MLS state describe the same group.
    record.members = mls::group_members(handle);
    record.epoch = handle.group.epoch();
    record.prossimo_rinnovo_ms = UINT64_MAX;
    if (!gruppi::save_group_info_locked(engine(), record)) std::abort();
    return made.id;
  }

  void send() {
    if (auto sent = send_to_group_blocking(*client, group_id, "ciao a tutti"); !sent) {
      std::fprintf(stderr, "%s\n", error_text(sent.error()).c_str());
      std::abort();
    }
  }

  // Members are destroyed in reverse order, so the client goes before the service it talks to, and
  // the folder holding its database goes last.
  qv::test::TemporaryFolder folder;
  servizio::Servizio servizio;
  servizio::prova::AccountDiProva ada{"ada"};
  servizio::prova::AccountDiProva bea{"bea", kDispositivi};
  std::optional<Client> client;
  Key32 access_key{};
  std::vector<std::size_t> tutti;
  std::string group_id;
};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Each round times one whole send, then repeats its four parts by hand and adds them up as the
// floor. With 0.50 s of sends and 0.40 s of parts over 10 rounds, `ours_ms` is 50, `floor_ms` 40
// and `ratio` 1.25.
void BM_InvioAlGruppoControLeSueParti(benchmark::State& state) {
  Banco banco(0);
  auto& engine = banco.engine();
  const auto own = must(load_own_identity(engine));
  const GroupEnvelopeSender sender{own.address, banco.ada.dispositivi.front().id, protocol::identity_public_keys(own.keys)};
  double ours = 0;
  double parts[4] = {0, 0, 0, 0};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    banco.send();
    const auto t1 = Clock::now();
    ours += seconds(t1 - t0);
    state.SetIterationTime(seconds(t1 - t0));

    // The parts, each on what the send left: the participant as the store holds it.
    auto participant = must(gruppi::participant_state_open(engine));
    auto handle = handle_of(*participant, banco.group_id);
    // The clock starts after the participant is opened and the group loaded, so the floor leaves
    // out the cost of both.
    const auto e0 = Clock::now();
    auto payload = must(mls::encrypt_group_body(handle, participant->participant(), "ciao a tutti", std::nullopt,
                                                "uid", std::nullopt, std::nullopt));
    const auto e1 = Clock::now();
    // The handle is saved into the participant first, because the next call is given only the
    // participant to write to the store. Both steps count as `save_ms`.
    if (!mls::save_group(participant->participant(), handle)) std::abort();
    if (!must(gruppi::save_mls_state_locked(engine, *participant, false)).scritto()) std::abort();
    const auto e2 = Clock::now();
    std::vector<protocol::SealedEnvelope> envelopes;
    // The body is encrypted once for the group; the same payload is then sealed anew to each
    // device's identity.
    for (const auto& d : banco.bea.dispositivi) {
      envelopes.push_back(must(seal_group_envelope(sender, d.identita, banco.group_id,
                                                   protocol::GroupMessageKind::Application, payload)));
    }
    const auto e3 = Clock::now();
    for (std::size_t i = 0; i < envelopes.size(); ++i) {
      protocol::SealedSendRequest request{banco.bea.indirizzo, banco.bea.dispositivi[i].id, to_hex(banco.access_key),
                                          std::move(envelopes[i]), false, true};
      // Each post is waited for before the next starts, so `posts_ms` is the sum of 100 full
      // exchanges. A send that overlapped its posts could bring the ratio below 1.
      if (!esecuzione::block_on(banco.client->runtime(), trasporto::post_sealed(*engine.net, std::move(request), std::nullopt))) {
        std::abort();
      }
    }
    const auto e4 = Clock::now();
    parts[0] += seconds(e1 - e0);
    parts[1] += seconds(e2 - e1);
    parts[2] += seconds(e3 - e2);
    parts[3] += seconds(e4 - e3);
  }
  const double n = static_cast<double>(state.iterations());
  const double floor = parts[0] + parts[1] + parts[2] + parts[3];
  state.counters["ours_ms"] = ours / n * 1e3;
  state.counters["floor_ms"] = floor / n * 1e3;
  state.counters["mls_ms"] = parts[0] / n * 1e3;
  state.counters["save_ms"] = parts[1] / n * 1e3;
  state.counters["seals_ms"] = parts[2] / n * 1e3;
  state.counters["posts_ms"] = parts[3] / n * 1e3;
  // Both totals cover the same rounds, so the ratio needs no division by `n`.
  state.counters["ratio"] = ours / floor;
}
// Manual time makes the reported figure the send alone; otherwise the parts run in the same round
// would be counted too.
BENCHMARK(BM_InvioAlGruppoControLeSueParti)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// Each bench has its own service, store and client, and both send to a group of 100 devices, so
// what differs is the 100 further groups. The reported time is that of the larger participant; 60
// ms against 50 ms gives a ratio of 1.2.
void BM_InvioConCentoGruppiInPiu(benchmark::State& state) {
  Banco uno(0);
  Banco molti(100);
  double one_group = 0;
  double many_groups = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    // Taking turns within a round spreads any slow drift of the machine over both totals; `t1`
    // ends one send and starts the other.
    molti.send();
    const auto t1 = Clock::now();
    uno.send();
    const auto t2 = Clock::now();
    many_groups += seconds(t1 - t0);
    one_group += seconds(t2 - t1);
    state.SetIterationTime(seconds(t1 - t0));
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["many_ms"] = many_groups / n * 1e3;
  state.counters["one_ms"] = one_group / n * 1e3;
  state.counters["ratio"] = many_groups / one_group;
}
BENCHMARK(BM_InvioConCentoGruppiInPiu)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace
