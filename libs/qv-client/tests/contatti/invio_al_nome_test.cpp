/*
 * Tests the nudge sent to a contact by username, through a test send port that records what it is
 * given. One valid contact gives one message, names that cannot be a username give none, and a
 * failing port hands its error back.
 */
#include "qv/client/contatti.hpp"

#include <gtest/gtest.h>

#include "../invio/porta_di_prova.hpp"
#include "contatti_di_prova.hpp"
#include "qv/client/invio.hpp"
#include "qv/esecuzione/runtime.hpp"

namespace qv::client::test {
namespace {

struct SpintaTest : ContattiTest {
  SpintaTest() { engine().porta_di_invio = invio; }
  std::expected<void, ClientError> spingi(const protocol::IdentityAddress& a) {
    return esecuzione::block_on(client->runtime(), nudge_peer_by_username(engine(), protocol::address_to_text(a)));
  }
  std::shared_ptr<PortaDiProva> invio = std::make_shared<PortaDiProva>();
};

TEST_F(SpintaTest, OnlyAContactWithAValidUsernameIsNudged) {
  const auto bob = contatto("Bob", 9);
  ASSERT_TRUE(spingi(bob.address));
  ASSERT_EQ(invio->mandati.size(), 1U);
  EXPECT_EQ(invio->mandati[0].first, "bob");
  EXPECT_EQ(invio->mandati[0].second, (protocol::MessageBody{protocol::MessageBody::Typing{false}}));

  // Skipped without an error: an empty name, one that starts with a digit, and below them an
  // address with no contact. The count of sent messages stays at 1.
  for (const char* nome : {"", "1bob"}) {
    const auto c = contatto(nome, 11);
    EXPECT_TRUE(spingi(c.address)) << nome;
  }
  const protocol::IdentityAddress sconosciuto{protocol::RealmId::public_realm(), Uuid::random()};
  EXPECT_TRUE(spingi(sconosciuto));
  EXPECT_EQ(invio->mandati.size(), 1U);

  invio->riesce = false;
  auto senza = spingi(bob.address);
  ASSERT_FALSE(senza);
  EXPECT_EQ(senza.error().codice(), Codice::non_connesso);
}

}  // namespace
}  // namespace qv::client::test
