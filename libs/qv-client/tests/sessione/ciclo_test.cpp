#include "qv/client/sessione.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <sqlite3.h>

#include "sessione/stato_dell_area.hpp"
#include "chiavi/prechiavi.hpp"
#include "chiavi/stato_dell_area.hpp"
#include "prova_sessione.hpp"
#include "qv/client/engine.hpp"
#include "sessione/frame.hpp"
#include "invio/uscite.hpp"
#include "sessione/passi.hpp"
#include "qv/client/stato_della_sessione.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/esecuzione/orologio_virtuale.hpp"
#include "qv/protocol/comune/request_transcripts.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/servizio/richieste_api.hpp"
#include "qv/protocol/uno_a_uno/sealed.hpp"
#include "qv/servizio/account_di_prova.hpp"
#include "qv/servizio/cliente.hpp"
#include "qv/servizio/servizio.hpp"
#include "qv/store/account/account.hpp"
#include "qv/store/allegati/orfani.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/account/prekey.hpp"
#include "qv/store/account/rientro.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "qv/test/test_ca.hpp"
#include "qv/trasporto/nativo/cliente.hpp"
#include "contatti/stato_dell_area.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client {
namespace {

using namespace std::chrono_literals;
using protocol::ClientFrame;
using protocol::ServerFrame;
using servizio::prova::AccountDiProva;

trasporto::Fiducia fiducia_di_prova(const std::string& ca) { return trasporto::Fiducia{{}, {}, qv::test::der_of_pem(ca)}; }

// The account's first device holds the account key; this client is its second. The session
// runs the recording steps unless a test asks for the engine's own.
struct ConIlServizio : ::testing::Test {
  ConIlServizio() : ConIlServizio(nullptr) {}
  explicit ConIlServizio(std::shared_ptr<PassiDellaSessione> usati) {
    if (!usati) usati = passi;
    account.registra(servizio.stato());
    in_uso = usati;
    client.emplace(apri_il_dispositivo(std::move(usati)));
  }
  // A client of the account's second device, its session running `usati`.
  Client apri_il_dispositivo(std::shared_ptr<PassiDellaSessione> usati) {
    const std::string ca = servizio.ca_pem();
    ClientServices s;
    s.orologio = orologio;
    s.https = [o = orologio, ca](const trasporto::Fiducia&) { return trasporto::new_https_client(fiducia_di_prova(ca), o); };
    s.session_loop = session_with_service(
        std::move(usati), [reale = trasporto::connettore_di_prese(orologio), ca](const trasporto::Fiducia&, std::string indirizzo,
                                                                      esecuzione::Durata entro) {
          return reale(fiducia_di_prova(ca), std::move(indirizzo), entro);
        });
    auto config = test::config_di_prova();
    config.service_base_url = servizio.indirizzo();
    Client aperto = test::apri(std::move(config), std::move(s));
    const auto& d = account.dispositivi[1];
    {
      auto st = test_engine(aperto).store.lock();
      EXPECT_TRUE(store::identity_save(*st, account.indirizzo, account.nome_utente, SecretKey32(d.firma.view()),
                                       servizio::prova::seme_casuale()));
      EXPECT_TRUE(store::device_id_put(*st, d.id));
      EXPECT_TRUE(store::chiave_account_put(*st, account.chiave(), std::nullopt));
    }
    return aperto;
  }
  ~ConIlServizio() override {
    if (client && test_engine(*client).session_running) {
      end_running_session(test_engine(*client));
      aspetta([&] { return !test_engine(*client).session_running; });
    }
    // A session's first-contact loop waits on this clock: woken after its session, it ends.
    if (client) orologio->avanza(std::chrono::minutes(71));
  }

  Engine& engine() { return test_engine(*client); }

  bool aspetta(const std::function<bool()>& fatto) { return osservati.aspetta(engine(), fatto); }
  void raccogli() { osservati.raccogli(engine()); }
  template <class E>
  std::size_t quanti() {
    raccogli();
    return static_cast<std::size_t>(std::count_if(osservati.visti.begin(), osservati.visti.end(),
                                                   [](const ClientEvent& e) { return std::holds_alternative<E>(e); }));
  }
  std::vector<eventi::Disconnected> disconnessioni() {
    raccogli();
    std::vector<eventi::Disconnected> out;
    for (const auto& e : osservati.visti) {
      if (const auto* d = std::get_if<eventi::Disconnected>(&e)) out.push_back(*d);
    }
    return out;
  }
  void connetti() {
    avvia();
    ASSERT_TRUE(aspetta([&] { return stato_di(engine().sessione).backlog_done.load(); }));
  }
  // For a session the service closes right after the backlog: its end clears the backlog mark,
  // possibly before a poll could see it.
  void avvia() {
    ASSERT_TRUE(start_session(*client));
    ASSERT_TRUE(aspetta([&] { return quanti<eventi::Connected>() == 1; }));
  }
  // The virtual time moves a second at a time, letting the session act at each step.
  void avanza(int secondi) {
    for (int i = 0; i < secondi; ++i) {
      orologio->avanza(1s);
      std::this_thread::sleep_for(3ms);
    }
  }
  // Sends `quanti` frames to this client's device from the first one.
  void deposita(int quanti) {
    servizio::prova::PresaDiProva presa(servizio.ca_pem(), servizio.porta());
    const auto sfida = protocol::parse_server_frame(presa.leggi());
    const auto nonce = std::get<ServerFrame::Challenge>(sfida->value).nonce;
    const auto& d = account.dispositivi[0];
    const auto testo = protocol::ws_auth_transcript(nonce, account.indirizzo, d.id);
    presa.scrivi(protocol::client_frame_to_json(
        {ClientFrame::Authenticate{account.indirizzo, d.id, crypto::ed25519_sign(d.firma, *testo), std::nullopt, 1}}));
    presa.leggi();
    presa.leggi();
    for (int i = 0; i < quanti; ++i) {
      auto frame = test::invio("dep-" + std::to_string(i));
      auto& send = std::get<ClientFrame::Send>(frame.value);
      send.to = account.indirizzo;
      send.to_device = account.dispositivi[1].id;
      presa.scrivi(protocol::client_frame_to_json(frame));
      presa.leggi();
    }
  }
  // A list in which this client's device is revoked, signed by the account key.
  void revoca_questo_dispositivo() {
    std::vector<protocol::DeviceEntry> voci;
    for (const auto& d : account.dispositivi) voci.push_back({d.id, d.identita, "prova", 1000, std::nullopt, 0, 0});
    voci[1].revoked_at_ms = 1500;
    const auto elenco = protocol::sign_device_list(account.indirizzo, 2, std::move(voci), 1002, account.dispositivi[0].firma);
    servizio::prova::Cliente http(servizio.ca_pem(), servizio.porta());
    const auto r = http.chiedi("POST", "/v1/devices", protocol::json::to_json(protocol::PubblicaElenco{elenco, std::nullopt}));
    ASSERT_EQ(r.stato, 200U) << r.corpo;
  }

  // The account's access key at the service, as its first device publishes it.
  void pubblica_accesso(const Key32& chiave) {
    const std::string digest = to_hex(crypto::sha256(chiave));
    const std::string testo = to_hex(chiave);
    const auto firmato = protocol::access_digest_transcript(account.indirizzo, digest, testo, 1);
    ASSERT_TRUE(firmato);
    const protocol::AccessPublication corpo{account.indirizzo, digest, testo, 1,
                                            crypto::ed25519_sign(account.dispositivi[0].firma, *firmato)};
    servizio::prova::Cliente http(servizio.ca_pem(), servizio.porta());
    const auto r = http.chiedi("POST", "/v1/access", protocol::json::to_json(corpo));
    ASSERT_EQ(r.stato, 200U) << r.corpo;
  }
  std::size_t caricamenti_di_prechiavi() {
    const auto viste = servizio.stato().controlli().viste();
    return static_cast<std::size_t>(std::ranges::count(viste, std::string("POST /v1/keys")));
  }
  void scorta_di_prechiavi_recente() {
    auto st = engine().store.lock();
    for (std::uint32_t id = 1; id <= kPrechiaviMinime; ++id) {
      ASSERT_TRUE(store::prekey_secret_put(*st, store::PrekeyKind::OneTime, 900'000 + id, Key32{}));
    }
    ByteWriter quando;
    quando.u64_be(orologio->unix_ms());
    ASSERT_TRUE(store::meta_put(*st, "prekey_rinnovate", quando.view()));
    ASSERT_FALSE(prekey_renewal_due(*st, orologio->unix_ms()));
  }
  std::size_t invii_sigillati() {
    const auto viste = servizio.stato().controlli().viste();
    return static_cast<std::size_t>(std::ranges::count(viste, std::string("POST /v1/sealed")));
  }

  servizio::Servizio servizio;
  AccountDiProva account{"giulia", 2};
  // Starts at the real time, which the test certificates are valid at.
  std::shared_ptr<esecuzione::OrologioVirtuale> orologio = std::make_shared<esecuzione::OrologioVirtuale>(
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count()));
  std::shared_ptr<test::PassiFinti> passi = std::make_shared<test::PassiFinti>();
  // The steps the session runs; each task that a step starts holds them too.
  std::shared_ptr<PassiDellaSessione> in_uso;
  std::optional<Client> client;
  test::EventiVisti osservati;
};

TEST_F(ConIlServizio, ASessionLooksAtTheOrphanQueueAsItStarts) {
  ASSERT_TRUE(store::orphan_queue_add(*engine().store.lock(), std::vector<std::string>{"orfano"}));
  connetti();
  EXPECT_TRUE(store::orphan_queue_read(*engine().store.lock())->empty());
}

// A program's first message from a new contact waits on none of the statements its write runs.
TEST_F(ConIlServizio, ASessionPreparesTheStatementsOfADeliveryAsItStarts) {
  const auto riga_preparata = [&] {
    auto st = engine().store.lock();
    sqlite3* db = st->connection().handle();
    for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s)) {
      if (std::string_view(sqlite3_sql(s)).starts_with("INSERT INTO messages (")) return true;
    }
    return false;
  };
  ASSERT_FALSE(riga_preparata());
  connetti();
  EXPECT_TRUE(riga_preparata());
}

TEST_F(ConIlServizio, ConnectsAuthenticatesAndTakesTheBacklogInOrder) {
  // Enough secrets at home and a fresh rotation: only a forced upkeep renews.
  scorta_di_prechiavi_recente();
  deposita(3);
  connetti();
  EXPECT_EQ(std::get<eventi::Connected>(osservati.visti[0]).one_time_prekeys, 0U);
  ASSERT_TRUE(aspetta([&] { return passi->prese().size() == 3; }));
  EXPECT_EQ(passi->backlog, 1);
  // No one-time prekeys left at the service: the upkeep is forced.
  EXPECT_TRUE(aspetta([&] { return caricamenti_di_prechiavi() == 1; }));
  EXPECT_FALSE(engine().linea.offline);
  EXPECT_TRUE(engine().clock_sampling);

  // Each delivery was acknowledged, so the next session gets no backlog.
  end_running_session(engine());
  ASSERT_TRUE(aspetta([&] { return !engine().session_running; }));
  EXPECT_FALSE(engine().clock_sampling);
  EXPECT_TRUE(disconnessioni().empty()) << "a session ended by a newer generation says nothing";
  connetti();
  EXPECT_EQ(passi->prese().size(), 3U);
}

// Each delivery of a backlog longer than the acknowledgements one sync serves commits without
// waiting for the disk: every one of them is acknowledged, and only once the store has synced.
TEST_F(ConIlServizio, ABurstIsAcknowledgedWholeOnceTheStoreHasSyncedIt) {
  constexpr int kConsegne = 150;
  passi->scrive = [](Engine& e) {
    auto store = e.store.lock();
    ASSERT_TRUE(store::in_write_transaction_unsynced(*store, [](store::Store& s) { return store::meta_put(s, "prova", {}); }));
  };
  deposita(kConsegne);
  connetti();
  ASSERT_TRUE(aspetta([&] { return passi->prese().size() == kConsegne; }));
  EXPECT_TRUE(aspetta([&] { return !engine().store.lock()->unsynced_commits(); }));

  end_running_session(engine());
  ASSERT_TRUE(aspetta([&] { return !engine().session_running; }));
  connetti();
  EXPECT_EQ(passi->prese().size(), static_cast<std::size_t>(kConsegne)) << "none was handed again";
}

TEST_F(ConIlServizio, AHeartbeatEvery25SecondsKeepsTheSessionUp) {
  connetti();
  avanza(200);
  EXPECT_TRUE(disconnessioni().empty());
  EXPECT_TRUE(engine().session_running);
}

TEST_F(ConIlServizio, ASilentServiceEndsTheSessionOnceTheOldestPingIsOver59Seconds) {
  connetti();
  servizio.stato().controlli().muto(true);
  // Pings at 25, 50 and 75 s; the one of 25 s is 75 s old at the tick of 100 s.
  avanza(99);
  EXPECT_TRUE(disconnessioni().empty());
  avanza(1);
  ASSERT_TRUE(aspetta([&] { return disconnessioni().size() == 2; }));
  const auto d = disconnessioni();
  EXPECT_EQ(d[0].errore->testo, "il server non risponde al battito");
  EXPECT_EQ(d[0].errore->codice, "collegamento_caduto");
  EXPECT_EQ(d[1].errore->testo, "connessione chiusa");
  EXPECT_EQ(d[1].errore->codice, "");
  EXPECT_TRUE(aspetta([&] { return !engine().session_running; }));
  EXPECT_TRUE(engine().linea.offline);
}

TEST_F(ConIlServizio, ACallProbeWithoutAnswerEndsTheSessionAfterSixSeconds) {
  connetti();
  servizio.stato().controlli().muto(true);
  request_call_probe(engine());
  aspetta([] { return false; });
  avanza(5);
  EXPECT_TRUE(disconnessioni().empty());
  avanza(1);
  ASSERT_TRUE(aspetta([&] { return disconnessioni().size() == 2; }));
  EXPECT_EQ(disconnessioni()[0].errore->testo, "il server non risponde alla sonda della chiamata");
  EXPECT_TRUE(engine().linea.offline);
}

// The session reads its socket in order: once a delivery written after the pong is taken, so is
// the pong, and the probe's time may run out without a race against the clock.
TEST_F(ConIlServizio, AnAnsweredCallProbeLeavesTheSessionUp) {
  connetti();
  const auto pong_prima = servizio.stato().pong_mandati();
  const auto prese_prima = passi->prese().size();
  request_call_probe(engine());
  ASSERT_TRUE(aspetta([&] { return servizio.stato().pong_mandati() > pong_prima; }));
  deposita(1);
  ASSERT_TRUE(aspetta([&] { return passi->prese().size() > prese_prima; }));
  avanza(10);
  EXPECT_TRUE(disconnessioni().empty());
}

TEST_F(ConIlServizio, ACloseWithAReasonEndsWithThatReasonAndStaysOnline) {
  servizio.stato().controlli().chiudi_ws_dopo_il_backlog("manutenzione");
  avvia();
  ASSERT_TRUE(aspetta([&] { return disconnessioni().size() == 1; }));
  EXPECT_EQ(disconnessioni()[0].errore->testo, "manutenzione");
  EXPECT_EQ(disconnessioni()[0].errore->codice, "");
  EXPECT_TRUE(aspetta([&] { return !engine().session_running; }));
  EXPECT_FALSE(engine().linea.offline);
}

TEST_F(ConIlServizio, ASocketThatFailsWithoutACloseEndsTheSessionOffline) {
  struct Caso {
    servizio::RotturaWs rottura;
    // A socket error is told with its own text first; an ended stream only by the closing event.
    bool detto_prima;
  };
  for (const auto& c : {Caso{servizio::RotturaWs::Errore, true}, Caso{servizio::RotturaWs::Fine, false}}) {
    raccogli();
    osservati.visti.clear();
    servizio.stato().controlli().rompi_ws_dopo_il_backlog(c.rottura);
    avvia();
    ASSERT_TRUE(aspetta([&] { return !engine().session_running; }));
    const auto d = disconnessioni();
    ASSERT_EQ(d.size(), c.detto_prima ? 2U : 1U) << c.detto_prima;
    if (c.detto_prima) {
      EXPECT_EQ(d[0].errore->codice, "collegamento_caduto");
      EXPECT_FALSE(d[0].errore->testo.empty());
      EXPECT_NE(d[0].errore->testo, "connessione chiusa");
    }
    EXPECT_EQ(d.back().errore->testo, "connessione chiusa");
    EXPECT_EQ(d.back().errore->codice, "");
    EXPECT_TRUE(engine().linea.offline);
  }
}

// Two processes of one device, each opening its session again as soon as it ends, as the window
// does: the service keeps the newer socket, and the one it closed waits longer at each turn.
struct DueProcessi : ConIlServizio {
  DueProcessi() { altro.emplace(apri_il_dispositivo(passi_dell_altro)); }
  ~DueProcessi() override {
    for (Client* c : {&*client, &*altro}) end_running_session(test_engine(*c));
    // A session that waits out its turn looks at the generation once the clock moves.
    orologio->avanza(2s);
    osservati_dall_altro.aspetta(test_engine(*altro), [&] { return !test_engine(*altro).session_running; });
  }
  Engine& dell_altro() { return test_engine(*altro); }
  std::vector<eventi::Disconnected> sostituzioni(test::EventiVisti& visti, Engine& e) {
    visti.raccogli(e);
    std::vector<eventi::Disconnected> out;
    for (const auto& ev : visti.visti) {
      const auto* d = std::get_if<eventi::Disconnected>(&ev);
      if (d && d->errore && d->errore->codice == "connessione_sostituita") out.push_back(*d);
    }
    return out;
  }
  std::size_t connessioni(test::EventiVisti& visti, Engine& e) {
    visti.raccogli(e);
    return static_cast<std::size_t>(std::ranges::count_if(
        visti.visti, [](const ClientEvent& ev) { return std::holds_alternative<eventi::Connected>(ev); }));
  }
  // Each opens again at once what ended, until one holds the connection and the other waits its
  // turn (a displaced session that has not yet heard of it still looks up, so both up is not
  // settled); then the clock moves.
  void un_secondo() {
    const auto aspetta_il_turno = [&](Client& c) {
      Engine& e = test_engine(c);
      if (!e.session_running) {
        EXPECT_TRUE(start_session(c));
      }
      const auto non_prima = stato_di(e.sessione).sostituzioni.lock()->non_prima;
      return non_prima && *non_prima > orologio->adesso();
    };
    const auto su = [&](Client& c) {
      Engine& e = test_engine(c);
      return e.session_running && stato_di(e.sessione).backlog_done && !aspetta_il_turno(c);
    };
    ASSERT_TRUE(aspetta([&] {
      osservati_dall_altro.raccogli(dell_altro());
      const bool questo_aspetta = aspetta_il_turno(*client);
      const bool quello_aspetta = aspetta_il_turno(*altro);
      return (su(*client) && quello_aspetta) || (su(*altro) && questo_aspetta);
    }));
    orologio->avanza(1s);
  }

  std::shared_ptr<test::PassiFinti> passi_dell_altro = std::make_shared<test::PassiFinti>();
  std::optional<Client> altro;
  test::EventiVisti osservati_dall_altro;
};

TEST_F(DueProcessi, TheOneWhosePlaceWasTakenWaitsLongerEachTimeAndTheDeviceStillReceives) {
  connetti();
  ASSERT_TRUE(start_session(*altro));
  ASSERT_TRUE(aspetta([&] { return sostituzioni(osservati, engine()).size() == 1; }));
  const auto prima = sostituzioni(osservati, engine()).front();
  EXPECT_EQ(prima.errore->testo, protocol::kChiusuraSostituita);
  EXPECT_EQ(prima.errore->dettagli, std::vector<std::string>{"2"});
  EXPECT_FALSE(engine().linea.offline);

  // The other's turn comes after 2 seconds, then this one's again after 4: each says how long it
  // waits, and a second displacement in a row waits twice as long.
  for (int secondi = 0; secondi < 8 && sostituzioni(osservati, engine()).size() < 2; ++secondi) {
    ASSERT_NO_FATAL_FAILURE(un_secondo());
  }
  const auto di_questo = sostituzioni(osservati, engine());
  const auto di_quello = sostituzioni(osservati_dall_altro, dell_altro());
  ASSERT_EQ(di_questo.size(), 2u);
  ASSERT_EQ(di_quello.size(), 1u);
  EXPECT_EQ(di_quello[0].errore->dettagli, std::vector<std::string>{"2"});
  EXPECT_EQ(di_questo[1].errore->dettagli, std::vector<std::string>{"4"});
  EXPECT_EQ(connessioni(osservati, engine()) + connessioni(osservati_dall_altro, dell_altro()), 4u);

  // Idle for the rest of a minute they settle: connections at 0, 0, 2, 4, 8, 12, 20, 28, 44 and 60
  // seconds, where without the waits each took the connection back at every turn.
  for (int secondi = 4; secondi < 60; ++secondi) ASSERT_NO_FATAL_FAILURE(un_secondo());
  EXPECT_EQ(connessioni(osservati, engine()) + connessioni(osservati_dall_altro, dell_altro()), 10u);

  // What reaches the device reaches whichever holds the connection now.
  const std::size_t prese = passi->prese().size() + passi_dell_altro->prese().size();
  deposita(1);
  EXPECT_TRUE(aspetta([&] { return passi->prese().size() + passi_dell_altro->prese().size() > prese; }));
}

// A connection that fails this way leaves the client offline; a refusal of any other kind, an
// outdated client above all, does not.
TEST(Irraggiungibile, TheLineAndTheStatusesOfAServiceThatCannotAnswer) {
  struct Caso {
    ClientError errore;
    bool offline;
  };
  const auto server = [](std::uint16_t status) { return errore<Codice::server>(status, "x"); };
  const std::vector<Caso> casi = {
      {errore<Codice::rete>("giu"), true}, {server(408), true}, {server(425), true}, {server(429), true},
      {server(500), true},                 {server(599), true}, {server(426), false}, {server(404), false},
      {server(499), false},                {server(600), false}, {errore<Codice::dispositivo_revocato>(), false},
  };
  for (const auto& c : casi) EXPECT_EQ(is_unreachable(c.errore), c.offline) << error_text(c.errore);
}

// On a device that holds the account key, the upkeep of our own devices asks the service how
// the account's other device is linked; the service holds that question unanswered.
struct ConLaCuraCheAspetta : ConIlServizio {
  ConLaCuraCheAspetta() {
    const auto& primo = account.dispositivi[0];
    protocol::IdentityKeyPair chiave;
    chiave.signing_seed = SecretKey32(primo.firma.view());
    chiave.verifying = primo.identita.verifying;
    chiave.dh_secret = servizio::prova::seme_casuale();
    EXPECT_TRUE(store::store_account_private_key(*engine().store.lock(), chiave));
    servizio.stato().controlli().trattieni("/v1/collegamento/stato");
  }
  unsigned trattenute() { return servizio.stato().controlli().trattenute(); }
  unsigned lasciate() { return servizio.stato().controlli().lasciate(); }
};

TEST_F(ConLaCuraCheAspetta, EverySessionStartsTheOwnDevicesUpkeepAndEndsItWithItself) {
  connetti();
  ASSERT_TRUE(aspetta([&] { return trattenute() == 1; }));
  EXPECT_EQ(lasciate(), 0u);
  end_running_session(engine());
  ASSERT_TRUE(aspetta([&] { return !engine().session_running; }));
  EXPECT_TRUE(aspetta([&] { return lasciate() == 1; }));
  ASSERT_TRUE(start_session(*client));
  EXPECT_TRUE(aspetta([&] { return trattenute() == 2; }));
}

struct ConIPassiDelMotore : ConIlServizio {
  ConIPassiDelMotore() : ConIlServizio(session_steps()) {}
  bool ancora_registrato() { return store::identity_load(*engine().store.lock()).has_value(); }
};

TEST_F(ConIPassiDelMotore, ABareRevokedCloseDetachesNothing) {
  servizio.stato().controlli().chiudi_ws_dopo_il_backlog("revocato");
  avvia();
  ASSERT_TRUE(aspetta([&] { return disconnessioni().size() == 1; }));
  EXPECT_EQ(disconnessioni()[0].errore->testo, "revocato");
  EXPECT_EQ(quanti<eventi::Staccato>(), 0U);
  EXPECT_TRUE(ancora_registrato());
}

TEST_F(ConIPassiDelMotore, ARevocationConfirmedByTheAccountsListDetachesWithItsOwnEventAlone) {
  revoca_questo_dispositivo();
  ASSERT_TRUE(start_session(*client));
  ASSERT_TRUE(aspetta([&] { return !engine().session_running && quanti<eventi::Staccato>() == 1; }));
  EXPECT_TRUE(disconnessioni().empty());
  EXPECT_EQ(quanti<eventi::Connected>(), 0U);
  EXPECT_FALSE(ancora_registrato());
}

TEST_F(ConIPassiDelMotore, AListTheAccountKeyDidNotSignDetachesNothing) {
  revoca_questo_dispositivo();
  servizio.stato().controlli().elenco_falsificato(true);
  ASSERT_TRUE(start_session(*client));
  ASSERT_TRUE(aspetta([&] { return disconnessioni().size() == 1; }));
  EXPECT_EQ(disconnessioni()[0].errore->codice, "dispositivo_revocato");
  EXPECT_EQ(quanti<eventi::Staccato>(), 0U);
  EXPECT_TRUE(ancora_registrato());
  EXPECT_FALSE(engine().linea.offline);
}

TEST_F(ConIPassiDelMotore, AProfileLeftToEmptyIsEmptiedBeforeConnecting) {
  ASSERT_TRUE(store::meta_put(*engine().store.lock(), store::kProfiloDaSvuotare, as_bytes("1")));
  ASSERT_TRUE(start_session(*client));
  ASSERT_TRUE(aspetta([&] { return disconnessioni().size() == 1; }));
  EXPECT_EQ(disconnessioni()[0].errore->codice, "rientro_da_ripresentare");
  EXPECT_EQ(quanti<eventi::Connected>(), 0U);
  EXPECT_FALSE(ancora_registrato());
  EXPECT_FALSE(*store::has_profilo_da_svuotare(*engine().store.lock()));
}

// The service holds no prekey of this device: the confirmation forces a renewal that rotates,
// and the end of the backlog publishes the access key that an earlier failure left due.
// The step for this account's other devices fetches the account's bundles, this device's among
// them, before or after the renewal's upload: a one-time key it takes is no longer held.
TEST_F(ConIPassiDelMotore, TheEngineStepsKeepThisDeviceReachable) {
  ASSERT_TRUE(store::meta_put(*engine().store.lock(), "access_da_pubblicare", Bytes{1}));
  const auto& d = account.dispositivi[1];
  // Owned by the service's hook too: a fetch may still come while the session ends.
  const auto dati_via = std::make_shared<std::atomic<std::size_t>>(0);
  servizio.stato().controlli().ritocca_chiavi([dati_via, id = d.id](protocol::KeyBundleResponse& r) {
    *dati_via += static_cast<std::size_t>(std::ranges::count_if(
        r.bundles, [&](const protocol::PreKeyBundle& b) { return b.device == id && b.one_time_prekey; }));
  });
  connetti();
  ASSERT_TRUE(aspetta([&] {
    const auto t = servizio.stato().prechiavi_tenute(account.indirizzo, d.id);
    return t && t->una_volta + *dati_via == 100 && t->firmata && t->kem_riserva;
  }));
  ASSERT_TRUE(aspetta([&] { return servizio.stato().accesso_pubblicato(account.indirizzo).has_value(); }));
  ASSERT_TRUE(aspetta([&] { return !stato_di(engine().chiavi).prekey_renewal_running; }));
}

TEST_F(ConIlServizio, SeveredContactsWhoseTimeHasComeGoAtSessionStart) {
  protocol::Contact c;
  c.address = {protocol::RealmId::public_realm(), Uuid::random()};
  c.username = "reciso";
  c.identity.verifying.fill(7);
  c.identity.dh.fill(8);
  const std::uint64_t ora = orologio->unix_ms();
  {
    auto st = engine().store.lock();
    ASSERT_TRUE(store::put_contact(*st, c, static_cast<std::int64_t>(ora)));
    ASSERT_TRUE(store::recisione_applica_tx(*st, c.address, ora - 31 * 86'400'000ull, ora - 31 * 86'400'000ull));
  }
  connetti();
  EXPECT_EQ(stato_di(engine().contatti).recisi_distrutti.load(), 1U);
  EXPECT_TRUE(store::recisi_scaduti(*engine().store.lock(), orologio->unix_ms())->empty());
}

TEST_F(ConIlServizio, AServiceThatCannotBeReachedRaisesTheOfflineFlag) {
  servizio.stato().controlli().rifiuta_ws(3);
  ASSERT_TRUE(start_session(*client));
  ASSERT_TRUE(aspetta([&] { return disconnessioni().size() == 1; }));
  EXPECT_EQ(disconnessioni()[0].errore->codice, "rete");
  EXPECT_TRUE(aspetta([&] { return !engine().session_running; }));
  EXPECT_TRUE(engine().linea.offline);
}

TEST_F(ConIlServizio, AQueuedSendGoesOutAtConnectionAndIsSettledByTheService) {
  {
    auto frame = test::invio("in-coda");
    auto& send = std::get<ClientFrame::Send>(frame.value);
    send.to = account.indirizzo;
    send.to_device = account.dispositivi[0].id;
    test::accoda_frame(*engine().store.lock(), std::move(frame));
  }
  connetti();
  ASSERT_TRUE(aspetta([&] { return quanti<eventi::MessageAccepted>() == 1; }));
  EXPECT_EQ(quanti<eventi::OutboxFlushed>(), 1U);
  EXPECT_EQ(*store::outbox_count(*engine().store.lock()), 0);
}

TEST_F(ConIlServizio, ASendHandedToTheSessionWithItsEntryGoesOutAndIsSettledByItsId) {
  connetti();
  auto frame = test::invio("spinta");
  auto& send = std::get<ClientFrame::Send>(frame.value);
  send.to = account.indirizzo;
  send.to_device = account.dispositivi[0].id;
  const auto id = test::accoda_frame(*engine().store.lock(), frame);
  ASSERT_TRUE(hand_queued_frame(engine(), {id, {frame, std::nullopt, std::nullopt}}));
  ASSERT_TRUE(aspetta([&] {
    return quanti<eventi::MessageAccepted>() == 1 && !*store::outbox_contains(*engine().store.lock(), id);
  }));
}

// A sealed send that a busy or restarting service turned away waits in the outbox; the running
// session posts it again at its heartbeats instead of leaving it to the next connection.
TEST_F(ConIlServizio, ASealedEntryTheServiceTurnedAwayGoesOutAtAHeartbeatOfTheSameSession) {
  const Key32 chiave = crypto::sha256(as_bytes(std::string_view("accesso di giulia")));
  pubblica_accesso(chiave);
  connetti();
  const protocol::SealedSendRequest richiesta{account.indirizzo, account.dispositivi[0].id, to_hex(chiave),
                                              {Key32{1}, {9, 9, 9}}, false, true};
  test::accoda(*engine().store.lock(),
               protocol::Uscita{protocol::Uscita::Sigillata{richiesta, "in-coda", std::nullopt, true, std::nullopt}});
  servizio.stato().controlli().imponi({"/v1/sealed", 503, "", "servizio occupato", 1});
  avanza(24);
  EXPECT_EQ(invii_sigillati(), 0U);
  avanza(1);
  ASSERT_TRUE(aspetta([&] { return invii_sigillati() == 1; }));
  EXPECT_EQ(*store::outbox_count(*engine().store.lock()), 1);
  avanza(25);
  ASSERT_TRUE(aspetta([&] { return *store::outbox_count(*engine().store.lock()) == 0; }));
  EXPECT_EQ(invii_sigillati(), 2U);
  EXPECT_EQ(quanti<eventi::Errore>(), 0U);
}

}  // namespace
}  // namespace qv::client
