// Direct delivery as the carrier and the sending path meet it: which entries a nearby device
// takes, what the carrier is asked to do, a stream whose peer cannot prove who it is, and the
// digests that keep a message from being taken twice.
#include "qv/client/diretto/consegna_diretta.hpp"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "../facciata/servizio_di_prova.hpp"
#include "../sessione/prova_sessione.hpp"
#include "diretto/frame_sigillati.hpp"
#include "diretto/spinta.hpp"
#include "diretto/stretta_di_mano.hpp"
#include "diretto/vicinanza.hpp"
#include "dispositivi_di_prova.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/contatti.hpp"
#include "qv/client/porte.hpp"
#include "qv/client/stato_della_sessione.hpp"
#include "qv/client/diretto/vettore.hpp"
#include "qv/client/facciata/riservatezza.hpp"
#include "qv/servizio/controlli.hpp"
#include "qv/store/account/elenchi_dispositivi.hpp"
#include "qv/store/account/passa_dal_server.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"
#include "qv/store/messaggi/outbox.hpp"
#include "qv/store/messaggi/righe.hpp"
#include "qv/store/messaggi/senza_frame.hpp"
#include "sessione/stato_dell_area.hpp"
#include "sessione/uscita.hpp"
#include "invio/uscite.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::test {
namespace {

using protocol::FrameDiretto;
using protocol::PercheBasta;

ClientConfig con_la_consegna_diretta() {
  ClientConfig config;
  config.consegna_diretta_accesa = true;
  return config;
}

struct ConsegnaDiretta : ServizioTest {
  ConsegnaDiretta() : ServizioTest(con_la_consegna_diretta()) {
    listen_direct_events(engine(), [this](const EventoDaSollevare& e) {
      // The upkeep announces on its own; what the tests look at is what they asked for.
      if (std::holds_alternative<eventi::DirettoAnnuncio>(e)) return;
      std::lock_guard l(m);
      visti.push_back(e);
    });
    set_carrier_state(engine(), {true, true, true, 1});
  }
  ~ConsegnaDiretta() override { listen_direct_events(engine(), nullptr); }

  protocol::Uscita per_bea(const Uuid& device) const {
    protocol::ClientFrame frame{protocol::ClientFrame::Send{"c", bea.address, device, std::nullopt, {}, false, true, std::nullopt}};
    return {protocol::Uscita::Socket{std::move(frame), std::string("u"), std::nullopt}};
  }
  VicinoSentito vicino(const Uuid& device, std::uint64_t periodo, std::uint16_t porta) const {
    return {"bea#" + device.text(), {"127.0.0.1"}, porta, bea.address, device, periodo, orologio->ms.load()};
  }
  std::size_t righe() { return store::outbox_list(*engine().store.lock())->size(); }

  protocol::Contact bea = contatto("bea", 9);
  Uuid dispositivo = Uuid::random();
  std::vector<EventoDaSollevare> chiesti_al_vettore() {
    std::lock_guard l(m);
    return visti;
  }
  void dimentica() {
    std::lock_guard l(m);
    visti.clear();
  }

  std::mutex m;
  std::vector<EventoDaSollevare> visti;
};

constexpr std::uint64_t kPeriodo = 180'000;

TEST_F(ConsegnaDiretta, ADeviceHeardInThisOrAnAdjacentPeriodTakesTheEntryAndIsDialled) {
  struct Caso {
    std::int64_t scarto;
    bool presa;
  };
  for (const Caso c : {Caso{0, true}, Caso{-1, true}, Caso{1, true}, Caso{2, false}, Caso{-2, false}}) {
    SCOPED_TRACE(c.scarto);
    orologio->ms = 10 * kPeriodo + 5;
    const Uuid device = Uuid::random();
    note_nearby_device(engine(), vicino(device, static_cast<std::uint64_t>(10 + c.scarto), 4242));
    dimentica();
    const std::size_t prima = righe();
    auto taken = hold_for_direct_delivery(engine(), per_bea(device));
    ASSERT_TRUE(taken);
    EXPECT_EQ(*taken, c.presa);
    EXPECT_EQ(righe(), prima + (c.presa ? 1 : 0));
    const std::vector<EventoDaSollevare> chiesti =
        c.presa ? std::vector<EventoDaSollevare>{eventi::DirettoCollega{"bea#" + device.text(), {"127.0.0.1"}, 4242}}
                : std::vector<EventoDaSollevare>{};
    EXPECT_EQ(chiesti_al_vettore(), chiesti);
  }
}

// An entry kept in the outbox before the stream took it is held under that row, not copied into
// a second one that a stream or the next session would send as well.
TEST_F(ConsegnaDiretta, AnEntryAlreadyKeptInTheOutboxIsHeldUnderItsOwnRow) {
  orologio->ms = 10 * kPeriodo;
  note_nearby_device(engine(), vicino(dispositivo, 10, 1));
  const protocol::Uscita voce = per_bea(dispositivo);
  auto kept = store::outbox_insert(*engine().store.lock(), as_bytes(protocol::serialize_uscita(voce)), 1);
  ASSERT_TRUE(kept);
  EXPECT_EQ(hold_for_direct_delivery(engine(), voce, *kept), true);
  EXPECT_EQ(righe(), 1u);
  EXPECT_TRUE(is_in_flight_direct(engine(), *kept));
}

TEST_F(ConsegnaDiretta, NothingIsTakenWhileTheCarrierIsNotReadyOrTheDeviceUnheard) {
  orologio->ms = 10 * kPeriodo;
  note_nearby_device(engine(), vicino(dispositivo, 10, 1));
  EXPECT_EQ(hold_for_direct_delivery(engine(), per_bea(Uuid::random())), false);
  for (const StatoDelVettore stato :
       {StatoDelVettore{}, StatoDelVettore{true, false, true, 1}, StatoDelVettore{true, true, true, 0}}) {
    set_carrier_state(engine(), stato);
    EXPECT_EQ(hold_for_direct_delivery(engine(), per_bea(dispositivo)), false);
  }
  EXPECT_EQ(righe(), 0u);
  EXPECT_TRUE(chiesti_al_vettore().empty());
}

// No wait for the carrier's next look: the message sent right after the write follows it.
TEST_F(ConsegnaDiretta, PassaDalServerBarsTheVeryNextMessageWhereverItIsWritten) {
  orologio->ms = 10 * kPeriodo;
  note_nearby_device(engine(), vicino(dispositivo, 10, 1));
  const protocol::IdentityAddress io = ada.indirizzo;
  auto generazione = [&] { return store::get_passa_dal_server(*engine().store.lock())->generazione; };
  struct Caso {
    const char* nome;
    std::function<void(bool)> scrivi;
  };
  const Caso casi[] = {
      {"here", [&](bool on) { ASSERT_TRUE(write_passa_dal_server(*client, on)); }},
      {"taken from another of our devices",
       [&](bool on) {
         const std::uint64_t dopo = generazione() + 1;
         auto store = engine().store.lock();
         EXPECT_EQ(merge_passa_dal_server_from_sibling(engine().contatti, *store, io, io, dopo, on, false, orologio->ms),
                   EsitoDelFratello::Presa);
       }},
      {"stored before the carrier opens",
       [&](bool on) {
         const std::uint64_t dopo = generazione() + 1;
         ASSERT_TRUE(store::set_passa_dal_server(*engine().store.lock(), {dopo, on}));
         set_carrier_state(engine(), {});
         set_carrier_state(engine(), {true, true, true, 1});
       }},
  };
  for (const auto& c : casi) {
    for (const bool on : {true, false}) {
      SCOPED_TRACE(std::string(c.nome) + (on ? ", on" : ", off"));
      c.scrivi(on);
      EXPECT_EQ(hold_for_direct_delivery(engine(), per_bea(dispositivo)), !on);
    }
  }
}

TEST_F(ConsegnaDiretta, AStreamStillOpeningTakesTheEntryWithoutDiallingAgain) {
  orologio->ms = 10 * kPeriodo;
  const auto sentito = vicino(dispositivo, 10, 7);
  note_nearby_device(engine(), sentito);
  const std::uint64_t conn = open_direct_stream(engine(), sentito);
  EXPECT_EQ(hold_for_direct_delivery(engine(), per_bea(dispositivo)), true);
  EXPECT_TRUE(chiesti_al_vettore().empty());
  // The hello waits to be written, nothing else yet.
  const auto chunks = take_direct_chunks(engine(), conn);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].size(), kLunghezzaSaluto);
}

// A peer that holds our proximity key, as every contact does, and claims to be bea's device.
struct Impostore {
  MioSaluto mio = make_hello(system_random());
};

// A stream on which bea's device proved itself and opened, read and written as bea does.
struct FlussoDiBea {
  std::uint64_t conn = 0;
  LetturaDiretta lettura;
  InvioDiretto invio;

  // Bea's frames, as one read; false when the stream is closed.
  bool manda(Engine& engine, const std::vector<FrameDiretto>& frames) {
    Bytes arrivano;
    for (const auto& f : frames) {
      EXPECT_FALSE(write_direct_frame(invio, f, 0));
      arrivano.insert(arrivano.end(), invio.da_scrivere.back().begin(), invio.da_scrivere.back().end());
    }
    invio.da_scrivere.clear();
    return feed_direct_stream(engine, conn, arrivano);
  }
  // Every frame written to bea since the last look.
  std::vector<FrameDiretto> letti(Engine& engine) {
    Bytes scritti;
    for (const auto& chunk : take_direct_chunks(engine, conn)) scritti.insert(scritti.end(), chunk.begin(), chunk.end());
    auto frames = read_direct_frames(lettura, scritti);
    EXPECT_TRUE(frames);
    return frames.value_or(std::vector<FrameDiretto>{});
  }

  // Which rows the deliveries written since the last look carry, by the first byte of their
  // envelope.
  std::vector<int> consegnati(Engine& engine) {
    Bytes scritti;
    for (const auto& chunk : take_direct_chunks(engine, conn)) scritti.insert(scritti.end(), chunk.begin(), chunk.end());
    auto frames = read_direct_frames(lettura, scritti);
    EXPECT_TRUE(frames);
    std::vector<int> ids;
    for (const auto& f : frames.value_or(std::vector<FrameDiretto>{})) {
      const auto* consegna = std::get_if<FrameDiretto::Consegna>(&f.value);
      if (!consegna) continue;
      const auto& busta = std::get<protocol::BustaDiretta::Socket>(consegna->busta.value);
      ids.push_back(busta.envelope.payload.ciphertext.empty() ? -1 : busta.envelope.payload.ciphertext[0]);
    }
    return ids;
  }
};

// A message each way between us and the peer: the conversation is mutual.
void converse(Engine& engine, const protocol::IdentityAddress& peer) {
  for (const bool outgoing : {true, false}) {
    store::NewMessage scritto;
    scritto.peer = peer;
    scritto.outgoing = outgoing;
    scritto.at_ms = 1;
    scritto.state = outgoing ? "inviato" : "ricevuto";
    scritto.uid = Uuid::random().text();
    EXPECT_TRUE(store::store_message(*engine.store.lock(), scritto, {}, 1));
  }
}

// Opens a stream on which `chi` greets us signed by `seme`; none when the stream does not open.
std::optional<FlussoDiBea> open_stream_from(Engine& engine, std::uint64_t now_ms, const IdentitaDiretta& chi,
                                            const crypto::SigningSeed& seme) {
  Key32 nostra{};
  {
    auto store = engine.store.lock();
    auto key = current_own_key(*store, system_random(), now_ms);
    if (!key) return std::nullopt;
    nostra = key->chiave;
  }
  const std::uint64_t conn = open_direct_stream(engine, std::nullopt);
  const auto hello = take_direct_chunks(engine, conn);
  if (hello.size() != 1u) return std::nullopt;
  Impostore lei;
  auto keys = derive_handshake_keys(RuoloDiretto::Chiama, lei.mio, *read_hello(hello[0]), nostra);
  if (!keys) return std::nullopt;
  FlussoDiBea flusso{conn, LetturaDiretta{keys->lettura, 0, {}}, {}};
  flusso.invio.chiave = keys->invio;
  if (write_direct_frame(flusso.invio, {make_ciao(RuoloDiretto::Chiama, keys->trascrizione, chi, seme, 0)}, 0)) {
    return std::nullopt;
  }
  Bytes arrivano = encode_hello(lei.mio.saluto);
  arrivano.insert(arrivano.end(), flusso.invio.da_scrivere.front().begin(), flusso.invio.da_scrivere.front().end());
  flusso.invio.da_scrivere.clear();
  if (!feed_direct_stream(engine, conn, arrivano)) return std::nullopt;
  return flusso;
}

// Polls what another task of the engine does, for as long as a slow machine may need.
bool eventually(const std::function<bool()>& fatto) {
  const auto fine = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fatto()) {
    if (std::chrono::steady_clock::now() > fine) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

struct ConsegnaDirettaABea : ConsegnaDiretta {
  // Bea's device, in the list we hold of hers and verified just now, and a message each way
  // between us.
  Dispositivo bea_nota() {
    Dispositivo vera = device(4);
    vera.elenco.address = bea.address;
    EXPECT_TRUE(store::put_device_list(*engine().store.lock(), bea.address, as_bytes(protocol::json::to_json(vera.elenco))));
    note_verified_device_list(engine(), bea.address, vera.elenco);
    converse(engine(), bea.address);
    return vera;
  }

  std::optional<FlussoDiBea> apri_flusso(const Dispositivo& vera) {
    return open_stream_from(engine(), orologio->ms.load(), {bea.address, vera.chi.dispositivo}, vera.seme);
  }
};

TEST_F(ConsegnaDiretta, APeerThatCannotProveWhoItIsIsRefusedAtTheGreeting) {
  const Dispositivo vera = device(4);
  const Dispositivo falsa = device(5);
  ASSERT_TRUE(store::put_device_list(*engine().store.lock(), bea.address, as_bytes(protocol::json::to_json(vera.elenco))));
  Key32 nostra{};
  {
    auto store = engine().store.lock();
    auto key = current_own_key(*store, system_random(), orologio->ms.load());
    ASSERT_TRUE(key);
    nostra = key->chiave;
  }
  struct Caso {
    std::string nome;
    IdentitaDiretta dice;
    const crypto::SigningSeed* firma;
  };
  const IdentitaDiretta come_bea{bea.address, vera.chi.dispositivo};
  for (const Caso& c : {Caso{"bea's device signed by another key", come_bea, &falsa.seme},
                        Caso{"a device in nobody's list", falsa.chi, &falsa.seme}}) {
    SCOPED_TRACE(c.nome);
    const std::uint64_t conn = open_direct_stream(engine(), std::nullopt);
    const auto hello = take_direct_chunks(engine(), conn);
    ASSERT_EQ(hello.size(), 1u);
    Impostore io;
    auto keys = derive_handshake_keys(RuoloDiretto::Chiama, io.mio, *read_hello(hello[0]), nostra);
    ASSERT_TRUE(keys);
    InvioDiretto invio;
    invio.chiave = keys->invio;
    ASSERT_FALSE(write_direct_frame(invio, {make_ciao(RuoloDiretto::Chiama, keys->trascrizione, c.dice, *c.firma, 0)}, 0));
    Bytes arrivano = encode_hello(io.mio.saluto);
    arrivano.insert(arrivano.end(), invio.da_scrivere.front().begin(), invio.da_scrivere.front().end());
    EXPECT_FALSE(feed_direct_stream(engine(), conn, arrivano));
    EXPECT_TRUE(direct_stream_closed(engine(), conn));
    // Our greeting, then the closing word.
    LetturaDiretta lettura{keys->lettura, 0, {}};
    Bytes scritti;
    for (const auto& chunk : take_direct_chunks(engine(), conn)) scritti.insert(scritti.end(), chunk.begin(), chunk.end());
    auto frames = read_direct_frames(lettura, scritti);
    ASSERT_TRUE(frames);
    ASSERT_EQ(frames->size(), 2u);
    EXPECT_TRUE(std::holds_alternative<FrameDiretto::Ciao>(frames->front().value));
    EXPECT_EQ(frames->back(), (FrameDiretto{FrameDiretto::Basta{PercheBasta::Vietato}}));
  }
}

TEST_F(ConsegnaDiretta, BytesThatAreNoFrameAfterTheHelloCloseTheStream) {
  (void)current_own_key(*engine().store.lock(), system_random(), orologio->ms.load());
  const std::uint64_t conn = open_direct_stream(engine(), std::nullopt);
  Bytes arrivano = encode_hello(make_hello(system_random()).saluto);
  const Bytes rumore = {0, 0, 0, 20, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  arrivano.insert(arrivano.end(), rumore.begin(), rumore.end());
  EXPECT_FALSE(feed_direct_stream(engine(), conn, arrivano));
  EXPECT_TRUE(direct_stream_closed(engine(), conn));
  EXPECT_EQ(chiesti_al_vettore(), (std::vector<EventoDaSollevare>{eventi::DirettoChiudi{conn}}));
}

// Rows for bea's device that the service was sent and has not answered: one 9 s ago is only
// passed over, one just sent holds back every later row; once the session ends they all go.
TEST_F(ConsegnaDirettaABea, RowsAwaitingTheServiceGoOverTheStreamOnlyOnceTheSessionEnds) {
  const Dispositivo vera = bea_nota();
  const std::uint64_t ora = orologio->ms.load();
  // In outbox order: awaiting for 9 s, not awaiting, just sent, not awaiting.
  const std::vector<std::optional<std::uint64_t>> inviate{ora - 9'000, std::nullopt, ora - 7'999, std::nullopt};
  std::vector<std::int64_t> righe;
  for (std::size_t i = 0; i < inviate.size(); ++i) {
    protocol::Uscita voce = per_bea(vera.chi.dispositivo);
    auto& send = std::get<protocol::ClientFrame::Send>(std::get<protocol::Uscita::Socket>(voce.value).frame.value);
    send.client_id = "c" + std::to_string(i);
    send.envelope.payload.ciphertext = {static_cast<std::uint8_t>(i)};
    auto id = store::outbox_insert(*engine().store.lock(), as_bytes(protocol::serialize_uscita(voce)), 1);
    ASSERT_TRUE(id);
    righe.push_back(*id);
    if (inviate[i]) {
      stato_di(engine().sessione).in_volo.lock()->operator[](send.client_id).push_back({std::nullopt, std::nullopt, *id, *inviate[i]});
    }
  }
  auto flusso = apri_flusso(vera);
  ASSERT_TRUE(flusso);
  const auto consegnati = [&] { return flusso->consegnati(engine()); };
  EXPECT_EQ(consegnati(), std::vector<int>{1});
  EXPECT_FALSE(is_in_flight_direct(engine(), righe[0]));
  stato_di(engine().sessione).in_volo.lock()->clear();
  direct_delivery_session_end(engine());
  EXPECT_EQ(consegnati(), (std::vector<int>{0, 2, 3}));
  for (const std::int64_t riga : righe) EXPECT_TRUE(is_in_flight_direct(engine(), riga));
}

// A stream that pushes while the session writes an entry to the service, be it at the session's
// first run or handed on with its id, finds it on its way there and carries no second copy.
TEST_F(ConsegnaDirettaABea, AnEntryBeingWrittenToTheServiceIsNotCarriedByAStreamThatPushesMeanwhile) {
  const Dispositivo vera = bea_nota();
  auto flusso = apri_flusso(vera);
  ASSERT_TRUE(flusso);
  ASSERT_TRUE(flusso->consegnati(engine()).empty());
  // With the clock standing still the upkeep pushes nothing of its own.
  deliveries_of(*engine().diretto.lock()).tavola.ultima_spinta_ms = orologio->ms.load();
  using Corsa = std::function<void(Engine&, PresaFinta&, std::int64_t, const protocol::Uscita&)>;
  const std::pair<const char*, Corsa> casi[] = {
      {"the session's first run",
       [this](Engine& e, PresaFinta& p, std::int64_t, const protocol::Uscita&) {
         (void)esecuzione::block_on(client->runtime(), flush_outbox(e, p));
       }},
      {"handed on with its id",
       [this](Engine& e, PresaFinta& p, std::int64_t id, const protocol::Uscita& voce) {
         VoceInUscita in_uscita{id, std::get<protocol::Uscita::Socket>(voce.value)};
         TentativiInSospeso sospesi;
         EXPECT_TRUE(esecuzione::block_on(client->runtime(), send_queued_entry(e, p, in_uscita, 0, sospesi)));
       }},
  };
  std::uint8_t n = 0;
  for (const auto& [nome, corsa] : casi) {
    SCOPED_TRACE(nome);
    protocol::Uscita voce = per_bea(vera.chi.dispositivo);
    auto& send = std::get<protocol::ClientFrame::Send>(std::get<protocol::Uscita::Socket>(voce.value).frame.value);
    send.client_id = "c" + std::to_string(n);
    send.envelope.payload.ciphertext = {n++};
    auto id = store::outbox_insert(*engine().store.lock(), as_bytes(protocol::serialize_uscita(voce)), 1);
    ASSERT_TRUE(id);
    PresaFinta presa;
    presa.mentre_scrive = [&] { pump_connection(engine(), flusso->conn); };
    corsa(engine(), presa, *id, voce);
    EXPECT_EQ(client_ids(presa.frame()), std::vector<std::string>{send.client_id});
    EXPECT_TRUE(flusso->consegnati(engine()).empty());
    EXPECT_FALSE(is_in_flight_direct(engine(), *id));
    ASSERT_TRUE(store::outbox_delete(*engine().store.lock(), *id));
    stato_di(engine().sessione).in_volo.lock()->clear();
  }
}

// The same for a sealed entry: a stream that pushes while the entry is posted to the service,
// by the session's run, by the retry of sealed entries, by the send that kept it or after a
// stream handed it back, carries no second copy.
TEST_F(ConsegnaDirettaABea, ASealedEntryBeingPostedIsNotCarriedByAStreamThatPushesMeanwhile) {
  const Dispositivo vera = bea_nota();
  auto flusso = apri_flusso(vera);
  ASSERT_TRUE(flusso);
  const auto consegne = [&] {
    return std::ranges::count_if(flusso->letti(engine()),
                                 [](const FrameDiretto& f) { return std::holds_alternative<FrameDiretto::Consegna>(f.value); });
  };
  auto& controlli = s.servizio.stato().controlli();
  std::atomic<unsigned> spinte = 0;
  std::atomic<unsigned> risposte = 0;
  ASSERT_EQ(consegne(), 0);
  deliveries_of(*engine().diretto.lock()).tavola.ultima_spinta_ms = orologio->ms.load();
  using Corsa = std::function<void(Engine&, std::int64_t, const protocol::Uscita&)>;
  const std::pair<const char*, Corsa> casi[] = {
      {"the session's run",
       [this](Engine& e, std::int64_t, const protocol::Uscita&) {
         PresaFinta presa;
         (void)s.corri(flush_outbox(e, presa));
       }},
      {"the retry of sealed entries", [this](Engine& e, std::int64_t, const protocol::Uscita&) { (void)s.corri(retry_sealed_entries(e)); }},
      {"the send that kept it",
       [this](Engine& e, std::int64_t id, const protocol::Uscita& voce) {
         hold_sealed_post(e, id);
         (void)s.corri(send_kept_sealed(e, id, std::get<protocol::Uscita::Sigillata>(voce.value)));
         release_sealed_post(e, id);
       }},
      {"a stream that handed it back",
       [&](Engine& e, std::int64_t id, const protocol::Uscita& voce) {
         // The entry goes to the service on the engine's runtime, while this thread turns the
         // service until the post is over: refused, the entry has left the outbox.
         send_via_service(e, id, voce);
         ASSERT_TRUE(eventually([&] {
           s.ctx.restart();
           s.ctx.run_for(std::chrono::milliseconds(5));
           return risposte.load() == 1 && !store::outbox_contains(*e.store.lock(), id).value_or(true) &&
                  !is_sealed_post_running(e, id);
         }));
       }},
  };
  for (const auto& [nome, corsa] : casi) {
    SCOPED_TRACE(nome);
    protocol::Uscita voce{protocol::Uscita::Sigillata{
        protocol::SealedSendRequest{bea.address, vera.chi.dispositivo, "00", {}, false, true}, std::string("u"), std::nullopt,
        true, std::string("k")}};
    auto id = store::outbox_insert(*engine().store.lock(), as_bytes(protocol::serialize_uscita(voce)), 1);
    ASSERT_TRUE(id);
    spinte = 0;
    risposte = 0;
    controlli.spia([&](const servizio::Richiesta& r, bool gestita) {
      if (r.percorso != "/v1/sealed") return;
      if (gestita) {
        ++risposte;
        return;
      }
      ++spinte;
      pump_connection(engine(), flusso->conn);
    });
    corsa(engine(), *id, voce);
    controlli.spia(nullptr);
    EXPECT_EQ(spinte.load(), 1u);
    EXPECT_EQ(consegne(), 0);
    EXPECT_FALSE(is_in_flight_direct(engine(), *id));
    (void)store::outbox_delete(*engine().store.lock(), *id);
  }
}

// A key past its thirty days, and one made while the clock ran a year ahead, which the peers
// refuse: each is replaced by a fresh one dated now.
TEST_F(ConsegnaDiretta, TheUpkeepReplacesOurKeyOnceItIsMoreThanThirtyDaysOldOrDatedAhead) {
  struct Caso {
    const char* nome;
    std::int64_t rispetto_ad_ora;
  };
  constexpr std::int64_t kUnAnno = 365LL * 24 * 3'600'000;
  for (const Caso& c : {Caso{"thirty days old", -2'592'000'001}, Caso{"a year ahead", kUnAnno}}) {
    SCOPED_TRACE(c.nome);
    const std::uint64_t ora = orologio->ms.load();
    protocol::ChiaveDiVicinanza scaduta{static_cast<std::uint64_t>(static_cast<std::int64_t>(ora) + c.rispetto_ad_ora),
                                        {}, {}};
    scaduta.chiave.fill(1);
    {
      auto store = engine().store.lock();
      protocol::Mia mia = mia_get(*store);
      mia.corrente = scaduta;
      ASSERT_TRUE(mia_put(*store, mia));
    }
    // The key is looked at once a minute.
    const std::uint64_t dopo = ora + 60'001;
    orologio->ms = dopo;
    const auto fine = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    protocol::Mia mia;
    do {
      std::this_thread::yield();
      mia = mia_get(*engine().store.lock());
    } while (mia.corrente == scaduta && std::chrono::steady_clock::now() < fine);
    ASSERT_TRUE(mia.corrente);
    // The upkeep's first look may come before the clock moves, and the key is already to be
    // replaced then: the new key is dated at whichever look found it.
    EXPECT_TRUE(mia.corrente->generazione == ora || mia.corrente->generazione == dopo) << mia.corrente->generazione;
    EXPECT_NE(mia.corrente->chiave, scaduta.chiave);
    ASSERT_TRUE(mia.precedente);
    EXPECT_EQ(mia.precedente->chiave, scaduta);
    EXPECT_TRUE(mia.provvisoria);
  }
}

// What breaks an open stream's rules closes it, and the peer is told why.
TEST_F(ConsegnaDirettaABea, AnOpenStreamClosesOnADeliveryForAnotherDeviceAGreetingAgainOrBytesThatDoNotOpen) {
  const Dispositivo vera = bea_nota();
  const auto sigillato = [](FlussoDiBea& f, const FrameDiretto& frame) {
    EXPECT_FALSE(write_direct_frame(f.invio, frame, 0));
    Bytes chunk = f.invio.da_scrivere.back();
    f.invio.da_scrivere.clear();
    return chunk;
  };
  struct Caso {
    const char* nome;
    std::function<Bytes(FlussoDiBea&)> scrivi;
  };
  const Caso casi[] = {
      {"a delivery for another device",
       [&](FlussoDiBea& f) {
         return sigillato(f, {FrameDiretto::Consegna{0, Uuid::random(), {protocol::BustaDiretta::Socket{}}}});
       }},
      {"a second greeting",
       [&](FlussoDiBea& f) {
         return sigillato(f, {FrameDiretto::Ciao{kVersioneDiretta, {}, 0, bea.address, vera.chi.dispositivo, {}}});
       }},
      {"bytes that do not open",
       [](FlussoDiBea&) {
         Bytes forged{0, 0, 0, 20};
         forged.resize(24, 0x77);
         return forged;
       }},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    auto flusso = apri_flusso(vera);
    ASSERT_TRUE(flusso);
    (void)flusso->letti(engine());
    EXPECT_FALSE(feed_direct_stream(engine(), flusso->conn, c.scrivi(*flusso)));
    EXPECT_TRUE(direct_stream_closed(engine(), flusso->conn));
    EXPECT_EQ(flusso->letti(engine()), (std::vector<FrameDiretto>{{FrameDiretto::Basta{PercheBasta::Protocollo}}}));
  }
}

// A receiving path that notes when each delivery, known by the first byte of its envelope,
// starts and ends, and lets the runtime run other work in between: a delivery taken beside
// another would show between the two notes.
struct RicezioneAnnotata final : RicezioneDiretta {
  boost::asio::awaitable<PresaDiretta> receive_direct_delivery(Engine&, protocol::IdentityAddress, Uuid,
                                                               protocol::BustaDiretta busta,
                                                               std::shared_ptr<SeguitiDiretti>) override {
    const int n = std::get<protocol::BustaDiretta::Socket>(busta.value).envelope.payload.ciphertext.at(0);
    nota("inizio " + std::to_string(n));
    for (int i = 0; i < 8; ++i) {
      co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
    }
    nota("fine " + std::to_string(n));
    co_return risposte.at(n);
  }
  void nota(std::string cosa) {
    std::lock_guard l(m);
    visto.push_back(std::move(cosa));
  }

  std::map<int, PresaDiretta> risposte;
  std::mutex m;
  std::vector<std::string> visto;
};

std::vector<FrameDiretto> deliveries_to(Engine& engine, std::uint8_t quante) {
  const Uuid io = *store::device_id_get(*engine.store.lock());
  std::vector<FrameDiretto> out;
  for (std::uint8_t n = 0; n < quante; ++n) {
    protocol::BustaDiretta::Socket busta;
    busta.envelope.payload.ciphertext = {n};
    out.push_back({FrameDiretto::Consegna{n, io, {busta}}});
  }
  return out;
}

// Three deliveries read at once are taken one after another and answered in their order: one
// opened, one taken but already consumed, one whose peer broke the rules, which closes the stream.
TEST_F(ConsegnaDirettaABea, DeliveriesReadTogetherAreTakenOneAfterAnotherAndAnsweredInOrder) {
  const Dispositivo vera = bea_nota();
  auto annotata = std::make_shared<RicezioneAnnotata>();
  annotata->risposte = {{0, {true, true, false}}, {1, {true, false, false}}, {2, {false, false, true}}};
  engine().ricezione_diretta = annotata;
  auto flusso = apri_flusso(vera);
  ASSERT_TRUE(flusso);
  (void)flusso->letti(engine());
  ASSERT_TRUE(flusso->manda(engine(), deliveries_to(engine(), 3)));
  ASSERT_TRUE(eventually([&] { return direct_stream_closed(engine(), flusso->conn); }));
  {
    std::lock_guard l(annotata->m);
    EXPECT_EQ(annotata->visto,
              (std::vector<std::string>{"inizio 0", "fine 0", "inizio 1", "fine 1", "inizio 2", "fine 2"}));
  }
  EXPECT_EQ(flusso->letti(engine()), (std::vector<FrameDiretto>{{FrameDiretto::Ricevuta{0, true, true}},
                                                                {FrameDiretto::Ricevuta{1, true, false}},
                                                                {FrameDiretto::Ricevuta{2, false, false}},
                                                                {FrameDiretto::Basta{PercheBasta::Protocollo}}}));
}

// Only the stream's peer may have sealed what it delivers: a sealed envelope that does not open
// is refused and the stream closes.
TEST_F(ConsegnaDirettaABea, ASealedDeliveryThatDoesNotOpenClosesTheStream) {
  const Dispositivo vera = bea_nota();
  auto flusso = apri_flusso(vera);
  ASSERT_TRUE(flusso);
  (void)flusso->letti(engine());
  protocol::SealedEnvelope falsa;
  falsa.ephemeral.fill(9);
  falsa.ciphertext.assign(80, 0x42);
  const Uuid io = *store::device_id_get(*engine().store.lock());
  ASSERT_TRUE(flusso->manda(engine(), {{FrameDiretto::Consegna{0, io, {protocol::BustaDiretta::Sigillata{falsa}}}}}));
  ASSERT_TRUE(eventually([&] { return direct_stream_closed(engine(), flusso->conn); }));
  EXPECT_EQ(flusso->letti(engine()), (std::vector<FrameDiretto>{{FrameDiretto::Ricevuta{0, false, false}},
                                                                {FrameDiretto::Basta{PercheBasta::Protocollo}}}));
}

// The row bea's device took leaves the outbox; its message is delivered and accepted once, and
// the message that waited for an empty outbox is settled.
TEST_F(ConsegnaDirettaABea, ADirectlyDeliveredRowSettlesTheOutboxAndIsAcceptedOnce) {
  const Dispositivo vera = bea_nota();
  const auto in_coda = [&](const std::string& uid) {
    store::NewMessage scritto;
    scritto.peer = bea.address;
    scritto.outgoing = true;
    scritto.at_ms = 2;
    scritto.state = "in_coda";
    scritto.uid = uid;
    auto id = store::store_message(*engine().store.lock(), scritto, {}, 2);
    EXPECT_TRUE(id);
    return id.value_or(0);
  };
  const std::int64_t diretto = in_coda("u-diretto");
  const std::int64_t altro = in_coda("u-altro");
  protocol::Uscita voce = per_bea(vera.chi.dispositivo);
  auto& socket = std::get<protocol::Uscita::Socket>(voce.value);
  std::get<protocol::ClientFrame::Send>(socket.frame.value).client_id = "c-diretto";
  socket.uid = "u-diretto";
  socket.riga = diretto;
  ASSERT_TRUE(store::outbox_insert(*engine().store.lock(), as_bytes(protocol::serialize_uscita(voce)), 1));
  (*engine().linea.directory.lock())["c-diretto"] = MessaggioDelFrame{"u-diretto", diretto};
  (void)drain_events(engine());
  auto flusso = apri_flusso(vera);
  ASSERT_TRUE(flusso);
  ASSERT_EQ(flusso->consegnati(engine()).size(), 1u);
  ASSERT_TRUE(flusso->manda(engine(), {{FrameDiretto::Ricevuta{0, true, false}}}));
  EXPECT_TRUE(store::outbox_list(*engine().store.lock())->empty());
  const auto stato = [&](std::int64_t riga) { return (*store::get_message(*engine().store.lock(), riga))->state; };
  EXPECT_EQ(stato(diretto), store::kConsegnato);
  EXPECT_EQ(stato(altro), store::kInviato);
  const auto eventi = drain_events(engine());
  EXPECT_EQ(std::ranges::count(eventi, ClientEvent{eventi::MessageAccepted{"c-diretto", diretto}}), 1);
  EXPECT_FALSE(engine().linea.directory.lock()->contains("c-diretto"));
}

// A device of carla's revoked on the service after we last fetched her list: up to the bound
// (10 minutes with a session, 3 days without) its streams are let in as the list then stood; a
// moment later its delivery and its greeting are refused, what we were to send it goes through
// the service, and her list is fetched again.
TEST_F(ConsegnaDiretta, ARevokedDeviceIsServedDirectlyNoLongerThanItsListIsFresh) {
  struct Caso {
    const char* nome;
    bool sessione;
    std::uint64_t limite;
  };
  for (const Caso c : {Caso{"with a session", true, 600'000}, Caso{"without a session", false, 259'200'000}}) {
    SCOPED_TRACE(c.nome);
    servizio::prova::AccountDiProva carla(c.sessione ? "carla" : "dora", 2);
    carla.registra(s.servizio.stato());
    protocol::Contact contatto;
    contatto.address = carla.indirizzo;
    contatto.username = carla.nome_utente;
    contatto.identity = carla.dispositivi.front().identita;
    ASSERT_TRUE(store::put_contact(*engine().store.lock(), contatto, 1));
    converse(engine(), carla.indirizzo);
    auto casella = c.sessione ? std::make_shared<CasellaDellaSessione>() : nullptr;
    *engine().linea.sender.lock() = casella;
    const std::uint64_t t0 = orologio->ms.load();
    ASSERT_TRUE(esecuzione::block_on(client->runtime(), peer_device_list(engine(), contatto, std::nullopt)));
    const auto& seconda = carla.dispositivi[1];
    auto revocato = protocol::revoke_device(carla.elenco, seconda.id, t0, carla.dispositivi.front().firma);
    ASSERT_TRUE(revocato);
    s.servizio.stato().imponi_elenco(*revocato);
    const IdentitaDiretta chi{carla.indirizzo, seconda.id};
    const crypto::SigningSeed seme(seconda.firma);

    orologio->ms = t0 + c.limite;
    auto porta_la_consegna = open_stream_from(engine(), orologio->ms.load(), chi, seme);
    auto tiene_la_riga = open_stream_from(engine(), orologio->ms.load(), chi, seme);
    ASSERT_TRUE(porta_la_consegna);
    ASSERT_TRUE(tiene_la_riga);
    (void)porta_la_consegna->letti(engine());
    (void)tiene_la_riga->letti(engine());
    // With the clock moving less than a second the upkeep pushes nothing of its own.
    deliveries_of(*engine().diretto.lock()).tavola.ultima_spinta_ms = t0 + c.limite;

    orologio->ms = t0 + c.limite + 1;
    EXPECT_TRUE(porta_la_consegna->manda(engine(), deliveries_to(engine(), 1)));
    ASSERT_TRUE(eventually([&] { return direct_stream_closed(engine(), porta_la_consegna->conn); }));
    EXPECT_TRUE(porta_la_consegna->letti(engine()).empty());
    EXPECT_FALSE(open_stream_from(engine(), orologio->ms.load(), chi, seme));

    const std::uint64_t ora = orologio->ms.load();
    note_nearby_device(engine(), {"carla", {"127.0.0.1"}, 1, chi.indirizzo, chi.dispositivo, ora / kPeriodo, ora});
    protocol::ClientFrame frame{protocol::ClientFrame::Send{"c", chi.indirizzo, chi.dispositivo, std::nullopt, {}, false,
                                                            true, std::nullopt}};
    EXPECT_EQ(hold_for_direct_delivery(engine(), {protocol::Uscita::Socket{std::move(frame), std::string("u"), std::nullopt}}),
              true);
    EXPECT_TRUE(direct_stream_closed(engine(), tiene_la_riga->conn));
    EXPECT_TRUE(tiene_la_riga->letti(engine()).empty());
    const std::int64_t riga = store::outbox_list(*engine().store.lock())->back().id;
    orologio->ms = orologio->ms.load() + 10'000;
    ASSERT_TRUE(eventually([&] { return take_handed_back(engine(), riga); }));
    // Handed back, the row leaves through the session once the send path has taken it again.
    if (casella) {
      EXPECT_TRUE(eventually([&] { return !casella->vuota(); }));
    }
    ASSERT_TRUE(store::outbox_delete(*engine().store.lock(), riga));

    ASSERT_TRUE(eventually([&] {
      auto elenco = stored_device_list(*engine().store.lock(), carla.indirizzo);
      return elenco && *elenco && std::ranges::any_of((*elenco)->devices, [&](const protocol::DeviceEntry& e) {
               return e.id == seconda.id && !e.active();
             });
    }));
    *engine().linea.sender.lock() = nullptr;
  }
}

// Carla's and dora's lists verified while the clock ran a year ahead, the clock then set right
// and a device of each revoked: that verification counts as none, so the device's greeting is
// refused at once, with a session or without, the list is fetched again and the time ahead is
// not kept.
TEST_F(ConsegnaDiretta, AListVerifiedWhileTheClockRanAheadIsNoVerification) {
  constexpr std::uint64_t kUnAnno = 365ULL * 24 * 3'600'000;
  struct Caso {
    const char* nome;
    bool sessione;
    const servizio::prova::AccountDiProva& account;
  };
  const servizio::prova::AccountDiProva carla("carla", 2);
  const servizio::prova::AccountDiProva dora("dora", 2);
  const std::initializer_list<Caso> casi{{"with a session", true, carla}, {"without a session", false, dora}};
  const std::uint64_t t0 = orologio->ms.load();
  for (const Caso& c : casi) {
    c.account.registra(s.servizio.stato());
    protocol::Contact contatto;
    contatto.address = c.account.indirizzo;
    contatto.username = c.account.nome_utente;
    contatto.identity = c.account.dispositivi.front().identita;
    ASSERT_TRUE(store::put_contact(*engine().store.lock(), contatto, 1));
    converse(engine(), c.account.indirizzo);
    ASSERT_TRUE(store::put_device_list(*engine().store.lock(), c.account.indirizzo,
                                       as_bytes(protocol::json::to_json(c.account.elenco))));
  }
  // The streams' upkeep reads the clock on its own: seeing the year ahead it would rotate our key,
  // and could do so under a greeting, which then opens nothing. It is let stop first, so that only
  // the notes see that time.
  set_carrier_state(engine(), {false, true, true, 1});
  ASSERT_TRUE(eventually([&] { return !deliveries_of(*engine().diretto.lock()).giro_in_corso; }));
  orologio->ms = t0 + kUnAnno;
  for (const Caso& c : casi) note_verified_device_list(engine(), c.account.indirizzo, c.account.elenco);
  orologio->ms = t0;
  set_carrier_state(engine(), {true, true, true, 1});

  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    auto casella = c.sessione ? std::make_shared<CasellaDellaSessione>() : nullptr;
    *engine().linea.sender.lock() = casella;
    const auto& seconda = c.account.dispositivi[1];
    auto revocato = protocol::revoke_device(c.account.elenco, seconda.id, t0, c.account.dispositivi.front().firma);
    ASSERT_TRUE(revocato);
    s.servizio.stato().imponi_elenco(*revocato);

    EXPECT_FALSE(open_stream_from(engine(), orologio->ms.load(), {c.account.indirizzo, seconda.id},
                                  crypto::SigningSeed(seconda.firma)));
    // The fetch stores the list, then notes when it verified it.
    EXPECT_TRUE(eventually([&] {
      auto store = engine().store.lock();
      auto elenco = stored_device_list(*store, c.account.indirizzo);
      const auto voci = dei_contatti_get(*store).per;
      const auto voce = voci.find(protocol::address_to_text(c.account.indirizzo));
      return elenco && *elenco && std::ranges::any_of((*elenco)->devices, [&](const protocol::DeviceEntry& e) {
               return e.id == seconda.id && !e.active();
             }) && voce != voci.end() && voce->second.elenco_letto_ms == orologio->ms.load();
    }));
    *engine().linea.sender.lock() = nullptr;
  }
}

Digest32 impronta(std::uint32_t i) {
  Digest32 d{};
  d[0] = static_cast<std::uint8_t>(i);
  d[1] = static_cast<std::uint8_t>(i >> 8);
  d[2] = static_cast<std::uint8_t>(i >> 16);
  return d;
}

TEST(VisteDirette, TheDigestsOfWhatCameDirectlyAreKeptUpToTheirLimitOldestFirstOut) {
  Client opened = apri(ClientConfig{});
  Engine& engine = test_engine(opened);
  EXPECT_FALSE(seen_direct_before(engine, impronta(0)));
  note_seen_direct(engine, impronta(0));
  note_seen_direct(engine, impronta(0));
  EXPECT_TRUE(seen_direct_before(engine, impronta(0)));
  for (std::uint32_t i = 1; i < 4'096; ++i) note_seen_direct(engine, impronta(i));
  EXPECT_TRUE(seen_direct_before(engine, impronta(0)));
  note_seen_direct(engine, impronta(4'096));
  EXPECT_FALSE(seen_direct_before(engine, impronta(0)));
  EXPECT_TRUE(seen_direct_before(engine, impronta(1)));
  EXPECT_TRUE(seen_direct_before(engine, impronta(4'096)));
}

}  // namespace
}  // namespace qv::client::test
