// Sends per second of one text to one contact with one and with five devices, the sealed way
// on loopback to the test service, against the bare cost underneath: the fetch of the peer's
// signed device list and its check, which every send makes, then the ratchet seal, the sealed
// content and the post of each copy, with no row, no store and no other check. The send also
// runs on disk (the store as it opens, synchronous = FULL), with the syncs per message, against
// a floor that makes durable only what a send needs; the sends count the takes of the store
// lock per message. A send with a device of ours beside this one copies every message to it.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "qv/client/chiavi.hpp"
#include "qv/client/client.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/invio.hpp"
#include "qv/client/messaggi/righe.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/comune/request_transcripts.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/servizio/richieste_api.hpp"
#include "qv/protocol/uno_a_uno/envelope_sealing.hpp"
#include "qv/protocol/uno_a_uno/pqxdh.hpp"
#include "qv/servizio/cliente.hpp"
#include "qv/servizio/servizio.hpp"
#include "qv/store/account/access_keys.hpp"
#include "qv/store/account/account.hpp"
#include "qv/store/account/elenchi_dispositivi.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"
#include "qv/store/messaggi/righe.hpp"
#include "qv/store/messaggi/senza_frame.hpp"
#include "qv/test/one_to_one_session.hpp"
#include "qv/test/temporary_folder.hpp"
#include "qv/trasporto/api/dispositivi.hpp"
#include "qv/trasporto/api/messaggi.hpp"
#include "cliente_bench.hpp"
#include "sincronie.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/client/prova/motore.hpp"

namespace {

using namespace qv;
using namespace qv::client;

template <class T>
T must(std::expected<T, protocol::ProtocolError> v) {
  if (!v) std::abort();
  return std::move(*v);
}

struct Parte {
  protocol::IdentityAddress address;
  Uuid device = Uuid::random();
  protocol::IdentityKeyPair keys;
  explicit Parte(protocol::IdentityAddress a) : address(std::move(a)) {
    SecretKey32 seed, dh;
    system_random().fill(seed.mut());
    system_random().fill(dh.mut());
    keys = must(protocol::identity_keys_from_seeds(seed.view(), dh.view()));
  }
  protocol::IdentityPublic pub() const { return protocol::identity_public_keys(keys); }
};

// Our initiating end of a session with the device, as the key directory would have stored it.
protocol::OneToOneSession session_with(const Parte& me, const Parte& peer) {
  auto spk = protocol::make_signed_prekey(system_random(), 1, peer.address, peer.device, peer.keys.signing_seed);
  auto kem = protocol::make_kem_prekey(system_random(), 2, peer.address, peer.device, peer.keys.signing_seed);
  protocol::PreKeyBundle bundle{peer.address, peer.device, peer.pub(), spk.prekey, std::nullopt, kem.prekey};
  auto started = must(protocol::pqxdh_initiate(system_random(), me.address, me.keys, bundle, std::nullopt));
  auto s = qv::test::session_between(me.address, me.pub(), peer.address, peer.pub(), started.root);
  s.ratchet = must(protocol::ratchet_init_initiator(started.root, started.associated_data, spk.prekey.public_key,
                                                    system_random()));
  s.iniziale = started.message;
  return s;
}

struct Banco {
  // `sibling`: a second device of ours, which gets a copy of every message.
  Banco(std::size_t devices, bool on_disk, bool sibling = false) {
    const protocol::IdentityAddress mine{protocol::RealmId::public_realm(), Uuid::random()};
    me.emplace(mine);
    if (sibling) fratello.emplace(mine);
    own_list(*me);
    const protocol::IdentityAddress theirs{protocol::RealmId::public_realm(), Uuid::random()};
    for (std::size_t i = 0; i < devices; ++i) peer.emplace_back(theirs);
    std::vector<protocol::DeviceEntry> entries;
    for (const auto& d : peer) entries.push_back({d.device, d.pub(), "telefono", 1000, std::nullopt, 0, 0});
    peer_list = protocol::sign_device_list(theirs, 1, std::move(entries), 1001, peer.front().keys.signing_seed);
    const auto& list = peer_list;
    if (!servizio.stato().crea_account({list, peer.front().pub().verifying, "bea"})) std::abort();

    client.emplace(qv::bench::client_of_service(
        servizio, on_disk ? std::optional<std::filesystem::path>(folder.path / "magazzino.db") : std::nullopt));

    auto st = test_engine(*client).store.lock();
    const auto now = test_engine(*client).orologio->unix_ms();
    if (!store::identity_save(*st, mine, "anna", SecretKey32(me->keys.signing_seed.view()),
                              SecretKey32(me->keys.dh_secret.view())) ||
        !store::device_id_put(*st, me->device) || !store::chiave_account_put(*st, me->pub().verifying, std::nullopt)) {
      std::abort();
    }
    protocol::Contact contact;
    contact.address = theirs;
    contact.username = "bea";
    contact.identity = peer.front().pub();
    if (!store::put_contact(*st, contact, 1) || !store::put_device_list(*st, theirs, as_bytes(protocol::json::to_json(list)))) {
      std::abort();
    }
    for (const auto& d : peer) {
      // The floor's session is the one stored: it writes its head alone, as a send does.
      bare.push_back(session_with(*me, d));
      if (!save_live_session(*st, theirs, d.device, bare.back(), now, ChiaviKem::cambiate)) std::abort();
    }
    if (fratello && !save_live_session(*st, mine, fratello->device, session_with(*me, *fratello), now, ChiaviKem::cambiate)) std::abort();
    system_random().fill(access_key);
    publish_access_key();
    if (!store::peer_access_key_put(*st, theirs, access_key, static_cast<std::int64_t>(now), false, true)) std::abort();
  }

  void own_list(const Parte& p) {
    std::vector<protocol::DeviceEntry> entries{{p.device, p.pub(), "pc", 1000, std::nullopt, 0, 0}};
    if (fratello) entries.push_back({fratello->device, fratello->pub(), "telefono", 1000, std::nullopt, 0, 0});
    const auto list = protocol::sign_device_list(p.address, 1, std::move(entries), 1001, p.keys.signing_seed);
    if (!servizio.stato().crea_account({list, p.pub().verifying, "anna"})) std::abort();
  }

  void publish_access_key() {
    const auto digest = to_hex(crypto::sha256(access_key));
    const auto& owner = peer.front();
    const auto text = protocol::access_digest_transcript(owner.address, digest, std::nullopt, 1);
    if (!text) std::abort();
    const protocol::AccessPublication pub{owner.address, digest, std::nullopt, 1,
                                          crypto::ed25519_sign(owner.keys.signing_seed, *text)};
    servizio::prova::Cliente http(servizio.ca_pem(), servizio.porta());
    if (http.chiedi("POST", "/v1/access", protocol::json::to_json(pub)).stato != 200) std::abort();
  }

  qv::test::TemporaryFolder folder;
  servizio::Servizio servizio;
  std::optional<Parte> me;
  // Our second device: the same account and keys, a device of its own.
  std::optional<Parte> fratello;
  std::vector<Parte> peer;
  protocol::SignedDeviceList peer_list;
  std::optional<Client> client;
  std::vector<protocol::OneToOneSession> bare;
  Key32 access_key{};
};

protocol::MessageBody text(std::string t) {
  return protocol::MessageBody{protocol::MessageBody::Text{std::move(t), std::nullopt, std::nullopt, {}, std::nullopt}};
}

void BM_InvioAUnContatto(benchmark::State& state) {
  Banco banco(static_cast<std::size_t>(state.range(0)), state.range(1) != 0, state.range(2) != 0);
  const auto before = qv::bench::syncs_so_far();
  const auto locks_before = test_engine(*banco.client).store.prese();
  for (auto _ : state) {
    auto sent = esecuzione::block_on(banco.client->runtime(),
                                     send_text(test_shared_engine(*banco.client), "bea", "ciao", {}, std::nullopt));
    if (!sent) {
      state.SkipWithError(error_text(sent.error()).c_str());
      return;
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["syncs_per_msg"] =
      static_cast<double>(qv::bench::syncs_so_far() - before) / static_cast<double>(state.iterations());
  state.counters["store_locks_per_msg"] = static_cast<double>(test_engine(*banco.client).store.prese() - locks_before) /
                                          static_cast<double>(state.iterations());
}
BENCHMARK(BM_InvioAUnContatto)
    ->ArgNames({"dispositivi", "disco", "fratello"})
    ->ArgsProduct({{1, 5}, {0, 1}, {0}})
    ->Args({2, 0, 1})
    ->Args({2, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The floor: fetch the peer's device list and check it against the one seen before, then seal
// each device's envelope, seal its content and post it, nothing else, all in one run on the
// client's runtime as the send is. On disk it also makes durable what a send cannot go without:
// the row before anything goes out, each moved session before its envelope leaves, the row's
// state once the copies are out, each in a transaction of its own; its syncs per message are
// printed beside the send's.
boost::asio::awaitable<void> floor_of_one_send(Banco& banco, bool on_disk, const protocol::MessageBody& body) {
  auto& engine = test_engine(*banco.client);
  const auto peer = banco.peer.front().address;
  std::int64_t riga = 0;
  if (on_disk) {
    const auto now = engine.orologio->unix_ms();
    store::NewMessage row;
    row.peer = peer;
    row.outgoing = true;
    row.at_ms = now;
    row.state = store::kInInvio;
    row.body = "ciao";
    row.uid = fresh_uuid_text();
    auto written = store::store_message(*engine.store.lock(), row, {}, now);
    if (!written) std::abort();
    riga = *written;
  }
  auto served = co_await trasporto::get_with_user_header(*engine.net, "/v1/devices", "bea", true);
  if (!served || !protocol::check_device_list_update(*served, banco.peer.front().pub().verifying, &banco.peer_list)) {
    std::abort();
  }
  const MittenteSigillato me{banco.me->address, banco.me->device,
                             {banco.me->keys.verifying, crypto::x25519_public(banco.me->keys.dh_secret)}};
  for (std::size_t i = 0; i < banco.peer.size(); ++i) {
    auto envelope = protocol::seal_envelope(banco.bare[i], body, "uid", std::nullopt, 1);
    if (!envelope) std::abort();
    if (on_disk) {
      auto st = engine.store.lock();
      auto saved = store::in_write_transaction(*st, [&](store::Store& s) -> store::Result<void> {
        if (!save_live_session(s, peer, banco.peer[i].device, banco.bare[i], engine.orologio->unix_ms(), ChiaviKem::come_salvate)) std::abort();
        return {};
      });
      if (!saved) std::abort();
    }
    auto sealed = seal_content_for_device(me, *envelope, banco.bare[i].iniziale, banco.peer[i].pub());
    if (!sealed) std::abort();
    protocol::SealedSendRequest request{banco.peer[i].address, banco.peer[i].device, to_hex(banco.access_key),
                                        std::move(*sealed), false, true};
    auto posted = co_await trasporto::post_sealed(*engine.net, std::move(request), std::nullopt);
    if (!posted) std::abort();
  }
  if (on_disk && !store::set_state_if_sending(*engine.store.lock(), riga, store::kInviato)) std::abort();
}

void BM_SigilloEPostaNudi(benchmark::State& state) {
  const bool on_disk = state.range(1) != 0;
  Banco banco(static_cast<std::size_t>(state.range(0)), on_disk);
  const auto body = text("ciao");
  const auto before = qv::bench::syncs_so_far();
  for (auto _ : state) {
    esecuzione::block_on(banco.client->runtime(), floor_of_one_send(banco, on_disk, body));
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["syncs_per_msg"] =
      static_cast<double>(qv::bench::syncs_so_far() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SigilloEPostaNudi)
    ->ArgNames({"dispositivi", "disco"})
    ->ArgsProduct({{1, 5}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
