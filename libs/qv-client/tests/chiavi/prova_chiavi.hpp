#pragma once
// What the key directory's tests share: accounts with an account chain they can arm and
// rotate, and a client whose engine talks to the test service on 127.0.0.1.

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

#include "prova_client.hpp"
#include "qv/client/engine.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/protocol/fiducia/catena.hpp"
#include "qv/servizio/account_di_prova.hpp"
#include "qv/servizio/servizio.hpp"
#include "qv/trasporto/api/net_client.hpp"
#include "qv/trasporto/nativo/cliente.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::test {

struct ChiaveDiProva {
  SecretKey32 seme;
  protocol::IdentityPublic identita;
};

inline ChiaveDiProva chiave_nuova() {
  ChiaveDiProva k{servizio::prova::seme_casuale(), {}};
  k.identita.verifying = crypto::ed25519_public_from_seed(k.seme);
  k.identita.dh = crypto::x25519_public(servizio::prova::seme_casuale());
  return k;
}

// An account's chain: the arming act, then rotations, each signed by the keys they replace.
struct CatenaDiProva {
  CatenaDiProva(protocol::IdentityAddress a, ChiaveDiProva prima)
      : indirizzo(a), chiavi{std::move(prima)}, testa(protocol::catena_partenza(a, chiavi.front().identita.verifying).head) {}

  const protocol::AttoCatena& arma(std::uint64_t at_ms) {
    riserve.push_back(servizio::prova::seme_casuale());
    return aggiungi(protocol::make_chain_act(indirizzo, atti.size(), testa, protocol::SpecieAtto::Armamento,
                                             chiavi.back().identita, at_ms, nullptr, nullptr, chiavi.back().seme,
                                             riserve.back()));
  }
  const protocol::AttoCatena& ruota(std::uint64_t at_ms) {
    chiavi.push_back(chiave_nuova());
    riserve.push_back(servizio::prova::seme_casuale());
    const auto& prima = chiavi[chiavi.size() - 2];
    const auto& riserva_prima = riserve[riserve.size() - 2];
    return aggiungi(protocol::make_chain_act(indirizzo, atti.size(), testa, protocol::SpecieAtto::Rotazione,
                                             chiavi.back().identita, at_ms, &prima.seme, &riserva_prima,
                                             chiavi.back().seme, riserve.back()));
  }
  const ChiaveDiProva& corrente() const { return chiavi.back(); }

  protocol::IdentityAddress indirizzo;
  std::vector<ChiaveDiProva> chiavi;
  std::vector<SecretKey32> riserve;
  std::vector<protocol::AttoCatena> atti;
  Digest32 testa;

 private:
  const protocol::AttoCatena& aggiungi(protocol::AttoCatena atto) {
    testa = protocol::catena_act_hash(atto);
    atti.push_back(std::move(atto));
    return atti.back();
  }
};

std::vector<Bytes> der_dei_pem(const std::string& pem);

// The test service and a client on an in-memory store (or a database file) that trusts its CA
// and its auditors.
struct ClientColServizio {
  explicit ClientColServizio(std::optional<std::filesystem::path> database = std::nullopt, bool con_auditori = true);
  ~ClientColServizio();

  // The engine talks to the service at this address from now on (the split view's, say).
  void collega(const std::string& indirizzo);

  ClientColServizio(const ClientColServizio&) = delete;
  ClientColServizio& operator=(const ClientColServizio&) = delete;

  Engine& engine() { return test_engine(client); }
  template <class T>
  T corri(boost::asio::awaitable<T> lavoro) {
    return esecuzione::block_on(client.runtime(), std::move(lavoro));
  }

  ClientConfig configurazione(std::optional<std::filesystem::path> database, bool con_auditori);
  ClientServices servizi();

  std::shared_ptr<OrologioDiProva> orologio = [] {
    auto o = std::make_shared<OrologioDiProva>();
    o->ms = esecuzione::orologio_di_sistema()->unix_ms();
    return o;
  }();
  servizio::Servizio servizio;
  Client client;
};

// An account registered at the service, its chain armed and rotated once: two keys of its ACI in the log.
CatenaDiProva catena_ruotata(ClientColServizio& t, const servizio::prova::AccountDiProva& a);

}  // namespace qv::client::test
