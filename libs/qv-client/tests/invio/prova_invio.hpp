#pragma once
// What the sending tests share: this client as the only device of its account, signed in at
// the test service, and peers whose devices are the fixture: each holds the other end of the
// session this client has with it, so that the test opens what the service delivered and
// counts it by the message's uid.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "../../../qv-protocol/tests/one_to_one_fixture.hpp"
#include "../sessione/prova_sessione.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/invio/ingresso.hpp"
#include "qv/client/invio/sessioni.hpp"
#include "qv/client/sessione/ciclo.hpp"
#include "qv/client/sessione/frame.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/esecuzione/orologio_virtuale.hpp"
#include "qv/protocol/comune/request_transcripts.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/servizio/frames.hpp"
#include "qv/protocol/servizio/richieste_api.hpp"
#include "qv/protocol/uno_a_uno/envelope_sealing.hpp"
#include "qv/protocol/uno_a_uno/sealed_sender.hpp"
#include "qv/servizio/cliente.hpp"
#include "qv/servizio/servizio.hpp"
#include "qv/store/account/access_keys.hpp"
#include "qv/store/account/account.hpp"
#include "qv/store/account/elenchi_dispositivi.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/messaggi/righe.hpp"
#include "qv/test/test_ca.hpp"
#include "qv/trasporto/nativo/cliente.hpp"

namespace qv::client::test {

using namespace std::chrono_literals;
using protocol::test::Party;
using protocol::test::PublishedPreKeys;

// One peer device: its keys and the responder's end of our session with it.
struct DispositivoPari {
  Party party;
  std::optional<protocol::OneToOneSession> sessione;
  std::size_t letti = 0;
};

struct PariDiProva {
  std::string nome;
  std::vector<DispositivoPari> dispositivi;
  protocol::SignedDeviceList elenco;
  // Each delivery opened, by the uid it carries.
  std::map<std::string, std::size_t> ricevuti;
  // Every message opened, in the order the devices' boxes held them.
  std::vector<protocol::OpenedMessage> aperti;
  std::size_t sigillati = 0;

  const protocol::IdentityAddress& indirizzo() const { return dispositivi.front().party.address; }
};

struct InvioColServizio : ::testing::Test {
  InvioColServizio() : InvioColServizio(std::nullopt) {}
  explicit InvioColServizio(std::optional<std::filesystem::path> database) : database_(std::move(database)) {
    io.address = {protocol::RealmId::public_realm(), Uuid::random(rng)};
    std::vector<protocol::DeviceEntry> voci{{io.device, io.public_keys(), "pc", 1000, std::nullopt, 0, 0}};
    const auto elenco = protocol::sign_device_list(io.address, 1, std::move(voci), 1001, io.identity.signing_seed);
    EXPECT_TRUE(servizio.stato().crea_account({elenco, io.public_keys().verifying, "anna"}));
    apri_client();
  }
  ~InvioColServizio() override { chiudi_client(); }

  void apri_client() {
    const std::string ca = servizio.ca_pem();
    const auto fiducia = [ca] { return trasporto::Fiducia{{}, {}, qv::test::der_of_pem(ca)}; };
    ClientServices s;
    s.orologio = orologio;
    s.https = [o = orologio, fiducia](const trasporto::Fiducia&) { return trasporto::new_https_client(fiducia(), o); };
    s.session_loop = session_with_service(
        passi, [reale = trasporto::connettore_di_prese(orologio), fiducia](const trasporto::Fiducia&, std::string indirizzo,
                                                                         esecuzione::Durata entro) {
          return reale(fiducia(), std::move(indirizzo), entro);
        });
    auto config = config_di_prova(database_);
    config.service_base_url = servizio.indirizzo();
    client.emplace(apri(std::move(config), std::move(s)));
    auto st = engine().store.lock();
    if (!*store::identity_exists(*st)) {
      EXPECT_TRUE(store::identity_save(*st, io.address, "anna", SecretKey32(io.identity.signing_seed.view()),
                                       SecretKey32(io.identity.dh_secret.view())));
      EXPECT_TRUE(store::device_id_put(*st, io.device));
      EXPECT_TRUE(store::chiave_account_put(*st, io.public_keys().verifying, std::nullopt));
    }
  }
  void chiudi_client() {
    if (client && engine().session_running) {
      end_running_session(engine());
      aspetta([&] { return !engine().session_running; });
    }
    client.reset();
  }

  Engine& engine() { return client->engine(); }
  const std::shared_ptr<Engine>& condiviso() { return client->shared_engine(); }
  template <class T>
  T corri(boost::asio::awaitable<T> lavoro) {
    return esecuzione::block_on(client->runtime(), std::move(lavoro));
  }

  // A peer with `quanti` devices, known as a contact, with a session open with each device.
  PariDiProva& pari(std::string nome, std::size_t quanti) {
    auto& p = pari_.emplace_back();
    p.nome = std::move(nome);
    const protocol::IdentityAddress indirizzo{protocol::RealmId::public_realm(), Uuid::random(rng)};
    std::vector<protocol::DeviceEntry> voci;
    for (std::size_t i = 0; i < quanti; ++i) {
      Party party(rng, protocol::RealmId::public_realm());
      party.address = indirizzo;
      voci.push_back({party.device, party.public_keys(), "telefono", 1000, std::nullopt, 0, 0});
      p.dispositivi.push_back({std::move(party), std::nullopt, 0});
    }
    p.elenco = protocol::sign_device_list(indirizzo, 1, std::move(voci), 1001,
                                          p.dispositivi.front().party.identity.signing_seed);
    EXPECT_TRUE(servizio.stato().crea_account({p.elenco, p.elenco.devices.front().identity.verifying, p.nome}));
    protocol::Contact contatto;
    contatto.address = indirizzo;
    contatto.username = p.nome;
    contatto.identity = p.elenco.devices.front().identity;
    auto st = engine().store.lock();
    EXPECT_TRUE(store::put_contact(*st, contatto, 1));
    EXPECT_TRUE(store::put_device_list(*st, indirizzo, as_bytes(protocol::json::to_json(p.elenco))));
    for (auto& d : p.dispositivi) {
      PublishedPreKeys chiavi(rng, d.party);
      auto coppia = protocol::test::open_session_pair(rng, io, d.party, chiavi, true);
      EXPECT_TRUE(save_live_session(*st, indirizzo, d.party.device, coppia.initiator, orologio->unix_ms()));
      d.sessione = std::move(coppia.responder);
    }
    return p;
  }

  // The peer's access key, published at the service and learned by us from one of its messages.
  void chiave_di_accesso(PariDiProva& p, std::uint64_t eta_ms = 1000) {
    Key32 chiave;
    rng.fill(chiave);
    const auto digest = to_hex(crypto::sha256(chiave));
    const auto testo = protocol::access_digest_transcript(p.indirizzo(), digest, std::nullopt, 1);
    ASSERT_TRUE(testo);
    const protocol::AccessPublication pubblicazione{
        p.indirizzo(), digest, std::nullopt, 1, crypto::ed25519_sign(p.dispositivi.front().party.identity.signing_seed, *testo)};
    servizio::prova::Cliente http(servizio.ca_pem(), servizio.porta());
    const auto r = http.chiedi("POST", "/v1/access", protocol::json::to_json(pubblicazione));
    ASSERT_EQ(r.stato, 200U) << r.corpo;
    ASSERT_TRUE(store::peer_access_key_put(*engine().store.lock(), p.indirizzo(), chiave,
                                           static_cast<std::int64_t>(orologio->unix_ms() - eta_ms), false, true));
  }

  // Opens what the service holds for the peer's devices since the last look.
  void raccogli_consegne(PariDiProva& p) {
    for (auto& d : p.dispositivi) {
      const auto casella = servizio.stato().casella_di(p.indirizzo(), d.party.device);
      for (; d.letti < casella.size(); ++d.letti) {
        auto frame = protocol::parse_server_frame(casella[d.letti]);
        ASSERT_TRUE(frame);
        protocol::Envelope envelope;
        if (const auto* s = std::get_if<protocol::ServerFrame::SealedDeliver>(&frame->value)) {
          auto content = protocol::open_sealed_sender(d.party.identity.dh_secret, s->sealed);
          ASSERT_TRUE(content);
          EXPECT_EQ(content->sender, io.address);
          EXPECT_EQ(content->sender_device, io.device);
          envelope = std::get<protocol::Interno>(content->inner).envelope;
          ++p.sigillati;
        } else {
          const auto& deliver = std::get<protocol::ServerFrame::Deliver>(frame->value);
          EXPECT_EQ(deliver.from, io.address);
          envelope = deliver.envelope;
        }
        auto opened = protocol::open_envelope(*d.sessione, rng, envelope, protocol::FULL_CAPABILITY_MASK);
        ASSERT_TRUE(opened) << opened.error().debug();
        ++p.ricevuti[std::get<protocol::OpenedMessage>(*opened).id];
        p.aperti.push_back(std::get<protocol::OpenedMessage>(*opened));
      }
    }
  }

  void connetti() {
    ASSERT_TRUE(start_session(*client));
    ASSERT_TRUE(aspetta([&] { return quanti<eventi::Connected>() >= 1 && engine().sessione.backlog_done.load(); }));
  }

  [[nodiscard]] std::expected<std::string, ClientError> scrivi(const PariDiProva& p, std::string testo) {
    return corri(send_text(condiviso(), p.nome, std::move(testo), {}, std::nullopt));
  }

  std::string stato_della_riga(std::int64_t riga) {
    auto row = store::get_message(*engine().store.lock(), riga);
    return row && *row ? (*row)->state : "assente";
  }

  bool aspetta(const std::function<bool()>& fatto) { return osservati.aspetta(engine(), fatto); }
  void raccogli() { osservati.raccogli(engine()); }
  template <class E>
  std::vector<E> eventi_di() {
    raccogli();
    std::vector<E> out;
    for (const auto& e : osservati.visti) {
      if (const auto* x = std::get_if<E>(&e)) out.push_back(*x);
    }
    return out;
  }
  template <class E>
  std::size_t quanti() {
    return eventi_di<E>().size();
  }

  SeededRandom rng{7};
  Party io{rng, protocol::RealmId::public_realm()};
  servizio::Servizio servizio;
  std::shared_ptr<esecuzione::OrologioVirtuale> orologio = std::make_shared<esecuzione::OrologioVirtuale>(
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count()));
  std::shared_ptr<PassiFinti> passi = std::make_shared<PassiFinti>();
  std::optional<Client> client;
  EventiVisti osservati;
  std::deque<PariDiProva> pari_;

 private:
  std::optional<std::filesystem::path> database_;
};

}  // namespace qv::client::test
