#include "qv/client/contatti/invio_al_nome.hpp"

#include <gtest/gtest.h>

#include "contatti_di_prova.hpp"

namespace qv::client::test {
namespace {

class InvioDiProva final : public InvioAlNome {
 public:
  std::expected<void, ClientError> send_message_body(Engine&, std::string_view username,
                                                     const protocol::MessageBody& body) override {
    inviati.emplace_back(username, body);
    return {};
  }
  std::vector<std::pair<std::string, protocol::MessageBody>> inviati;
};

struct SpintaTest : ContattiTest {
  SpintaTest() { engine().sending = invio; }
  std::shared_ptr<InvioDiProva> invio = std::make_shared<InvioDiProva>();
};

TEST_F(SpintaTest, OnlyAContactWithAValidUsernameIsNudged) {
  const auto bob = contatto("Bob", 9);
  ASSERT_TRUE(nudge_peer_by_username(engine(), protocol::address_to_text(bob.address)));
  ASSERT_EQ(invio->inviati.size(), 1U);
  EXPECT_EQ(invio->inviati[0].first, "bob");
  EXPECT_EQ(invio->inviati[0].second, (protocol::MessageBody{protocol::MessageBody::Typing{false}}));

  for (const char* nome : {"", "1bob"}) {
    const auto c = contatto(nome, 11);
    EXPECT_TRUE(nudge_peer_by_username(engine(), protocol::address_to_text(c.address))) << nome;
  }
  const protocol::IdentityAddress sconosciuto{protocol::RealmId::public_realm(), Uuid::random()};
  EXPECT_TRUE(nudge_peer_by_username(engine(), protocol::address_to_text(sconosciuto)));
  EXPECT_EQ(invio->inviati.size(), 1U);

  engine().sending = no_sending_yet();
  auto senza = nudge_peer_by_username(engine(), protocol::address_to_text(bob.address));
  ASSERT_FALSE(senza);
  EXPECT_EQ(senza.error().codice(), Codice::non_connesso);
}

}  // namespace
}  // namespace qv::client::test
