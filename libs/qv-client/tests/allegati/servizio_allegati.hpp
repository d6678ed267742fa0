#pragma once
// The attachment work against the test service: a store in memory, a media folder in a
// temporary folder, a registry, and a virtual clock for the waits between attempts.

#include <atomic>
#include <memory>

#include "prova_client.hpp"
#include "qv/client/allegati.hpp"
#include "qv/esecuzione/orologio_virtuale.hpp"
#include "qv/servizio/account_di_prova.hpp"
#include "qv/servizio/servizio.hpp"
#include "qv/test/test_ca.hpp"
#include "qv/trasporto/nativo/cliente.hpp"

namespace qv::client::test {

inline std::unique_ptr<trasporto::NetClient> net_per(const servizio::Servizio& s) {
  auto orologio = esecuzione::orologio_di_sistema();
  const std::string indirizzo = s.indirizzo();
  const std::string ca = s.ca_pem();
  trasporto::ImpostazioniDelClient imp{
      trasporto::NameRotation{{}, {}, {indirizzo}, indirizzo, {}, false},
      protocol::registry_from_list(protocol::ElencoDeiNomi{}),
      {},
      std::nullopt,
      false,
      orologio,
      [orologio, ca](const trasporto::Fiducia&) {
        return trasporto::new_https_client(trasporto::Fiducia{{}, {}, qv::test::der_of_pem(ca)}, orologio);
      },
  };
  return std::move(*trasporto::NetClient::create(std::move(imp)));
}

// One device's attachment work against a running test service, with its own folder.
struct ContestoDiProva {
  ContestoDiProva(const servizio::Servizio& s, protocol::IdentityAddress indirizzo, const SecretKey32& chiave)
      : net(net_per(s)),
        store(std::move(*store::store_open_in_memory(chiave_di_prova()))),
        media(media_store_new(cartella.path / "media")),
        firma(chiave.view()),
        ctx{*net, media, allegati, store, orologio, indirizzo, firma, offline, blocco} {}

  template <class T>
  T corri(boost::asio::awaitable<T> lavoro) {
    return esecuzione::corri(io, orologio, std::move(lavoro), std::chrono::milliseconds(20));
  }

  // Outlives the connections that the client keeps on it.
  boost::asio::io_context io;
  std::unique_ptr<trasporto::NetClient> net;
  TemporaryFolder cartella;
  esecuzione::Custodito<store::Store> store;
  MediaStore media;
  esecuzione::OrologioVirtuale orologio;
  Allegati allegati{orologio};
  std::atomic<bool> offline{false};
  ClientsLock blocco{nullptr};
  SecretKey32 firma;
  ContestoAllegati ctx;
};

struct ServizioConAda {
  ServizioConAda() { ada.registra(servizio.stato()); }
  servizio::Servizio servizio;
  servizio::prova::AccountDiProva ada{"ada"};
};

struct AllegatiSulServizio : ServizioConAda, ContestoDiProva {
  AllegatiSulServizio() : ContestoDiProva(servizio, ada.indirizzo, ada.dispositivi[0].firma) {}
};

}  // namespace qv::client::test
