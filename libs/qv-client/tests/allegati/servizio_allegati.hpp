#pragma once
// The attachment work against the test service: a store in memory, a media folder in a
// temporary folder, a registry, and a virtual clock for the waits between attempts.

#include <atomic>
#include <memory>

#include "prova_client.hpp"
#include "qv/client/allegati/caricamento.hpp"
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

struct AllegatiSulServizio {
  AllegatiSulServizio()
      : net(net_per(servizio)),
        store(std::move(*store::store_open_in_memory(chiave_di_prova()))),
        media(media_store_new(cartella.path / "media")),
        ada("ada"),
        ctx{*net, media, registro, store, orologio, ada.indirizzo, ada.dispositivi[0].firma, offline} {
    ada.registra(servizio.stato());
  }

  template <class T>
  T corri(boost::asio::awaitable<T> lavoro) {
    return esecuzione::corri(io, orologio, std::move(lavoro), std::chrono::milliseconds(20));
  }

  // Outlives the connections that the client keeps on it.
  boost::asio::io_context io;
  servizio::Servizio servizio;
  std::unique_ptr<trasporto::NetClient> net;
  CartellaTemporanea cartella;
  Custodito<store::Store> store;
  MediaStore media;
  Registro registro;
  esecuzione::OrologioVirtuale orologio;
  std::atomic<bool> offline{false};
  servizio::prova::AccountDiProva ada;
  ContestoAllegati ctx;
};

}  // namespace qv::client::test
