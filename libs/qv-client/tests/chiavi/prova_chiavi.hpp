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

inline std::vector<Bytes> der_dei_pem(const std::string& pem) {
  std::vector<Bytes> out;
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  while (X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    unsigned char* buf = nullptr;
    const int len = i2d_X509(x, &buf);
    out.emplace_back(buf, buf + len);
    OPENSSL_free(buf);
    X509_free(x);
  }
  BIO_free(bio);
  return out;
}

// The test service and a client on an in-memory store (or a database file) that trusts its CA
// and its auditors.
struct ClientColServizio {
  explicit ClientColServizio(std::optional<std::filesystem::path> database = std::nullopt, bool con_auditori = true)
      : client(apri(configurazione(database, con_auditori), servizi())) {
    collega(servizio.indirizzo());
  }

  // The engine talks to the service at this address from now on (the split view's, say).
  void collega(const std::string& indirizzo) {
    auto o = esecuzione::orologio_di_sistema();
    trasporto::ImpostazioniDelClient imp{
        trasporto::NameRotation{{}, {}, {indirizzo}, indirizzo, {}, false},
        protocol::registry_from_list(protocol::ElencoDeiNomi{}),
        {},
        std::nullopt,
        false,
        o,
        [o, pem = servizio.ca_pem()](const trasporto::Fiducia&) {
          return trasporto::new_https_client(trasporto::Fiducia{{}, {}, der_dei_pem(pem)}, o);
        },
    };
    client.engine().net = std::move(*trasporto::NetClient::create(std::move(imp)));
  }

  ClientColServizio(const ClientColServizio&) = delete;
  ClientColServizio& operator=(const ClientColServizio&) = delete;

  Engine& engine() { return client.engine(); }
  template <class T>
  T corri(boost::asio::awaitable<T> lavoro) {
    return esecuzione::block_on(client.runtime(), std::move(lavoro));
  }

  ClientConfig configurazione(std::optional<std::filesystem::path> database, bool con_auditori) {
    auto config = config_di_prova(std::move(database));
    if (con_auditori) config.auditor_keys = servizio.stato().chiavi_auditori();
    return config;
  }
  ClientServices servizi() {
    ClientServices s;
    s.orologio = orologio;
    return s;
  }

  std::shared_ptr<OrologioDiProva> orologio = [] {
    auto o = std::make_shared<OrologioDiProva>();
    o->ms = esecuzione::orologio_di_sistema()->unix_ms();
    return o;
  }();
  servizio::Servizio servizio;
  Client client;
};

// An account registered at the service, its chain armed and rotated once: two keys of its ACI in the log.
inline CatenaDiProva catena_ruotata(ClientColServizio& t, const servizio::prova::AccountDiProva& a) {
  a.registra(t.servizio.stato());
  CatenaDiProva catena(a.indirizzo, {a.dispositivi.front().firma, a.dispositivi.front().identita});
  const std::uint64_t ora = t.servizio.stato().ora_ms();
  catena.arma(ora - 2000);
  catena.ruota(ora - 1000);
  EXPECT_TRUE(t.servizio.stato().prolunga_catena(a.indirizzo, catena.atti));
  return catena;
}

}  // namespace qv::client::test
