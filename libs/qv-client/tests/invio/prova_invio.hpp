#pragma once
// What the sending tests share: this client as the only device of its account, signed in at
// the test service, and peers whose devices are the fixture: each holds the other end of the
// session this client has with it, so that the test opens what the service delivered and
// counts it by the message's uid. Its set-up, its peers and the work most tests wait for
// compile once (prova_invio.cpp, prova_invio_pari.cpp): compiled again in every test file,
// they were most of each file's time.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "../../../qv-protocol/tests/one_to_one_fixture.hpp"
#include "../sessione/prova_sessione.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/sessione.hpp"
#include "sessione/frame.hpp"
#include "invio/ingresso.hpp"
#include "qv/client/invio.hpp"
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
#include "qv/client/prova/motore.hpp"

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

// What this client is opened with: the service's CA trusted for requests and the session's
// socket, and the sessions' steps given.
ClientServices services_trusting(const std::string& ca, std::shared_ptr<esecuzione::Orologio> orologio,
                                 std::shared_ptr<PassiFinti> passi);

struct InvioColServizio : ::testing::Test {
  InvioColServizio() : InvioColServizio(std::nullopt) {}
  explicit InvioColServizio(std::optional<std::filesystem::path> database);
  ~InvioColServizio() override;

  void apri_client();
  void chiudi_client();

  Engine& engine() { return test_engine(*client); }
  const std::shared_ptr<Engine>& condiviso() { return test_shared_engine(*client); }
  template <class T>
  T corri(boost::asio::awaitable<T> lavoro);

  // A peer with `quanti` devices, known as a contact, with a session open with each device.
  PariDiProva& pari(std::string nome, std::size_t quanti);

  // The peer's access key, published at the service and learned by us from one of its messages.
  void chiave_di_accesso(PariDiProva& p, std::uint64_t eta_ms = 1000);

  // Opens what the service holds for the peer's devices since the last look.
  void raccogli_consegne(PariDiProva& p);

  void connetti();
  [[nodiscard]] std::expected<std::string, ClientError> scrivi(const PariDiProva& p, std::string testo);
  std::string stato_della_riga(std::int64_t riga);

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

template <class T>
T InvioColServizio::corri(boost::asio::awaitable<T> lavoro) {
  return esecuzione::block_on(client->runtime(), std::move(lavoro));
}

// The kinds of work most tests wait for, compiled once (prova_invio.cpp).
extern template void InvioColServizio::corri(boost::asio::awaitable<void>);
extern template std::expected<void, ClientError> InvioColServizio::corri(
    boost::asio::awaitable<std::expected<void, ClientError>>);
extern template std::expected<std::string, ClientError> InvioColServizio::corri(
    boost::asio::awaitable<std::expected<std::string, ClientError>>);

}  // namespace qv::client::test
