#pragma once
// A client that is the second device of ada's account, its requests going to the test service,
// where bruno has an account of his own.

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "prova_client.hpp"
#include "qv/store/account/identita.hpp"
#include "servizio_vero.hpp"

namespace qv::client::test {

struct OperazioniDiGruppo : testing::Test {
  OperazioniDiGruppo() {
    ada.registra(s.servizio.stato());
    bruno.registra(s.servizio.stato());
    ClientServices services;
    services.orologio = orologio;
    client.emplace(apri(config_di_prova(), std::move(services)));
    auto store = engine().store.lock();
    EXPECT_TRUE(store::identity_save(*store, ada.indirizzo, "ada", ada.dispositivi[0].firma, SecretKey32(Key32{4})));
    EXPECT_TRUE(store::device_id_put(*store, ada.dispositivi[1].id));
    engine().net = trasporto::prova::client_per(s.servizio.indirizzo(), s.servizio.ca_pem());
  }

  Engine& engine() { return client->engine(); }

  trasporto::prova::ServizioVero s;
  servizio::prova::AccountDiProva ada{"ada", 2};
  servizio::prova::AccountDiProva bruno{"bruno", 2};
  std::shared_ptr<OrologioDiProva> orologio = std::make_shared<OrologioDiProva>();
  std::optional<Client> client;
};

}  // namespace qv::client::test
