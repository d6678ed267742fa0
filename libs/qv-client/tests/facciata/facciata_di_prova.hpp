#pragma once
// A client on a database file with its own identity, contacts and messages written through
// the store as the rest of the engine writes them, and stand-ins for the sending path and our
// other devices that record what they were given.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../contatti/contatti_di_prova.hpp"
#include "../invio/porta_di_prova.hpp"
#include "qv/client/engine.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/discrezione.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"

namespace qv::client::test {

struct FacciataTest : testing::Test {
  explicit FacciataTest(std::uint8_t seme = 3) {
    ClientServices services;
    services.orologio = orologio;
    client.emplace(apri(config_di_prova(cartella.path / "magazzino.db"), std::move(services)));
    engine().own_devices = miei;
    engine().porta_di_invio = porta;
    Key32 seed{};
    seed.fill(seme);
    Key32 dh{};
    dh.fill(static_cast<std::uint8_t>(seme + 1));
    auto store = engine().store.lock();
    EXPECT_TRUE(store::identity_save(*store, io, "io", SecretKey32(seed), SecretKey32(dh)));
  }

  Engine& engine() { return client->engine(); }

  protocol::Contact contatto(std::string username, std::uint8_t chiave = 9) {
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
    ASSERT_TRUE(store::put_contact(*store, c, static_cast<std::int64_t>(orologio->ms.load())));
  }
  protocol::Contact letto(const protocol::Contact& c) {
    auto store = engine().store.lock();
    auto got = store::get_contact(*store, c.address);
    EXPECT_TRUE(got && *got);
    return got && *got ? **got : protocol::Contact{};
  }

  std::int64_t messaggio(const protocol::Contact& c, std::uint64_t at_ms, std::string body, bool outgoing = false,
                         std::string state = "ricevuto") {
    store::NewMessage m;
    m.peer = c.address;
    m.outgoing = outgoing;
    m.at_ms = at_ms;
    m.state = std::move(state);
    m.body = std::move(body);
    m.uid = Uuid::random().text();
    auto store = engine().store.lock();
    auto id = store::store_message(*store, m, {}, at_ms);
    EXPECT_TRUE(id) << (id ? "" : id.error().text());
    return id.value_or(0);
  }

  void discrezione(const protocol::Contact& c, bool nascosta, bool bloccata) {
    protocol::Discrezione d;
    d.nascosta = nascosta;
    d.chat_bloccata = bloccata;
    auto store = engine().store.lock();
    ASSERT_TRUE(store::discrezione_set(*store, c.address, d));
  }

  std::vector<protocol::MessageBody::StatoConversazione> miei_stati() const {
    std::vector<protocol::MessageBody::StatoConversazione> out;
    for (const auto& b : miei->inviati) out.push_back(std::get<protocol::MessageBody::StatoConversazione>(b.value));
    return out;
  }

  std::string testo(const protocol::Contact& c) { return protocol::address_to_text(c.address); }

  TemporaryFolder cartella;
  protocol::IdentityAddress io{protocol::RealmId::public_realm(), Uuid::random()};
  std::shared_ptr<OrologioDiProva> orologio = std::make_shared<OrologioDiProva>();
  std::shared_ptr<MieiDispositiviDiProva> miei = std::make_shared<MieiDispositiviDiProva>();
  std::shared_ptr<PortaDiProva> porta = std::make_shared<PortaDiProva>();
  std::optional<Client> client;
};

}  // namespace qv::client::test
