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
#include "qv/client/prova/motore.hpp"

namespace qv::client::test {

struct FacciataTest : testing::Test {
  explicit FacciataTest(std::uint8_t seme = 3);
  ~FacciataTest() override;

  Engine& engine() { return test_engine(*client); }

  protocol::Contact contatto(std::string username, std::uint8_t chiave = 9);
  void salva(const protocol::Contact& c);
  protocol::Contact letto(const protocol::Contact& c);

  std::int64_t messaggio(const protocol::Contact& c, std::uint64_t at_ms, std::string body, bool outgoing = false,
                         std::string state = "ricevuto");

  void discrezione(const protocol::Contact& c, bool nascosta, bool bloccata);

  std::vector<protocol::MessageBody::StatoConversazione> miei_stati() const;

  std::string testo(const protocol::Contact& c) { return protocol::address_to_text(c.address); }

  TemporaryFolder cartella;
  protocol::IdentityAddress io{protocol::RealmId::public_realm(), Uuid::random()};
  std::shared_ptr<OrologioDiProva> orologio = std::make_shared<OrologioDiProva>();
  std::shared_ptr<MieiDispositiviDiProva> miei = std::make_shared<MieiDispositiviDiProva>();
  std::shared_ptr<PortaDiProva> porta = std::make_shared<PortaDiProva>();
  std::optional<Client> client;
};

}  // namespace qv::client::test
