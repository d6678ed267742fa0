#pragma once
// A client on an in-memory store with its own identity, contacts made on request, and a
// stand-in for the session's sending to our other devices that records what it was given.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "prova_client.hpp"
#include "qv/client/invio.hpp"
#include "contatti/recisi.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::test {

// Two devices reached, unless told they cannot be; the conversation state is recorded as the
// body it becomes.
class MieiDispositiviDiProva final : public OwnDevicesSender {
 public:
  boost::asio::awaitable<std::expected<std::vector<Uuid>, ClientError>> send_to_own_devices(
      Engine&, protocol::MessageBody body, std::optional<Uuid> target) override;
  boost::asio::awaitable<std::expected<void, ClientError>> send_conversation_state(Engine&, protocol::Contact contact,
                                                                                  std::uint64_t at_ms) override;
  bool raggiungibili = true;
  std::vector<protocol::MessageBody> inviati;
  std::vector<std::optional<Uuid>> destinazioni;
};

struct ContattiTest : testing::Test {
  ContattiTest();
  ~ContattiTest() override;

  Engine& engine() { return test_engine(*client); }

  protocol::Contact contatto(std::string username, std::uint8_t chiave) {
    return contatto_salvato(engine(), std::move(username), chiave, orologio->ms.load());
  }

  const std::vector<protocol::MessageBody::StatoConversazione> stati_inviati() const;

  protocol::IdentityAddress io{protocol::RealmId::public_realm(), Uuid::random()};
  std::shared_ptr<OrologioDiProva> orologio = std::make_shared<OrologioDiProva>();
  std::shared_ptr<MieiDispositiviDiProva> miei = std::make_shared<MieiDispositiviDiProva>();
  std::optional<Client> client;
};

}  // namespace qv::client::test
