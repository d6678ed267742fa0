#pragma once
// A client on an in-memory store with its own identity, on a clock the test sets, and
// contacts stored on request.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "prova_client.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/contatti/contatti.hpp"

namespace qv::client::test {

struct FacciataTest : testing::Test {
  explicit FacciataTest(std::uint8_t seme = 3) {
    ClientServices services;
    services.orologio = orologio;
    client.emplace(apri(config_di_prova(), std::move(services)));
    Key32 seed{};
    seed.fill(seme);
    Key32 dh{};
    dh.fill(static_cast<std::uint8_t>(seme + 1));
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
    salva(c);
    return c;
  }

  void salva(const protocol::Contact& c) {
    auto store = engine().store.lock();
    EXPECT_TRUE(store::put_contact(*store, c, static_cast<std::int64_t>(orologio->ms.load())));
  }

  std::optional<protocol::Contact> letto(const protocol::Contact& c) {
    auto store = engine().store.lock();
    return *store::get_contact(*store, c.address);
  }

  std::shared_ptr<OrologioDiProva> orologio = std::make_shared<OrologioDiProva>();
  protocol::IdentityAddress io{protocol::RealmId::public_realm(), Uuid::random()};
  std::optional<Client> client;
};

}  // namespace qv::client::test
