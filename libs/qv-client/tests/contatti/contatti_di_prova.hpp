#pragma once
// A client on an in-memory store with its own identity, contacts made on request, and a
// stand-in for the session's sending to our other devices that records what it was given.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "prova_client.hpp"
#include "qv/client/contatti/miei_dispositivi.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/contatti/contatti.hpp"

namespace qv::client::test {

class MieiDispositiviDiProva final : public OwnDevicesSender {
 public:
  std::expected<std::uint64_t, ClientError> send_to_own_devices(Engine&, const protocol::MessageBody& body) override {
    if (!raggiungibili) return std::unexpected(errore<Codice::non_connesso>());
    inviati.push_back(body);
    return 2;
  }
  bool raggiungibili = true;
  std::vector<protocol::MessageBody> inviati;
};

struct ContattiTest : testing::Test {
  ContattiTest() {
    ClientServices services;
    services.orologio = orologio;
    client.emplace(apri(config_di_prova(), std::move(services)));
    engine().own_devices = miei;
    Key32 seed{};
    seed.fill(3);
    Key32 dh{};
    dh.fill(4);
    auto store = engine().store.lock();
    EXPECT_TRUE(store::identity_save(*store, io, "io", SecretKey32(seed), SecretKey32(dh)));
  }

  Engine& engine() { return client->engine(); }

  protocol::Contact contatto(std::string username, std::uint8_t chiave) {
    protocol::Contact c;
    c.address = {protocol::RealmId::public_realm(), Uuid::random()};
    c.username = std::move(username);
    c.identity.verifying.fill(chiave);
    c.identity.dh.fill(static_cast<std::uint8_t>(chiave + 1));
    auto store = engine().store.lock();
    EXPECT_TRUE(store::put_contact(*store, c, static_cast<std::int64_t>(orologio->ms.load())));
    return c;
  }

  const std::vector<protocol::MessageBody::StatoConversazione> stati_inviati() const {
    std::vector<protocol::MessageBody::StatoConversazione> out;
    for (const auto& b : miei->inviati) out.push_back(std::get<protocol::MessageBody::StatoConversazione>(b.value));
    return out;
  }

  protocol::IdentityAddress io{protocol::RealmId::public_realm(), Uuid::random()};
  std::shared_ptr<OrologioDiProva> orologio = std::make_shared<OrologioDiProva>();
  std::shared_ptr<MieiDispositiviDiProva> miei = std::make_shared<MieiDispositiviDiProva>();
  std::optional<Client> client;
};

}  // namespace qv::client::test
