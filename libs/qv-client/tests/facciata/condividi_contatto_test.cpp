/*
 * Shares a stored contact as a card message and looks at what reaches the recording port, which
 * keeps each send as a recipient and a body. The person is saved first and then shared by address,
 * and the card's link is parsed back to compare the invite inside it. Refusals must leave the port
 * empty; the last test swaps the port to see a failed send reported.
 */
#include "qv/client/facciata/condividi_contatto.hpp"

#include <gtest/gtest.h>

#include "facciata_di_prova.hpp"
#include "qv/client/invio.hpp"
#include "qv/client/sospensione.hpp"

namespace qv::client::test {
namespace {

constexpr std::uint64_t kAdesso = 1'700'000'000'000;

struct CondividiContattoTest : FacciataTest {
  // Sharing is given just an address, so the names must be saved in the store before the call.
  protocol::Contact condiviso(std::optional<std::string> nome, std::optional<std::string> soprannome) {
    auto c = contatto("carla", 9);
    c.nome_mostrato = std::move(nome);
    c.soprannome = std::move(soprannome);
    salva(c);
    return c;
  }
  // Throws when there is no such send or when its body is not a contact card, so a wrong kind of
  // message fails the test.
  protocol::MessageBody::Contatto biglietto(std::size_t i) const {
    return std::get<protocol::MessageBody::Contatto>(porta->mandati.at(i).second.value);
  }

};

TEST_F(CondividiContattoTest, CardCarriesTheStoredPersonForThirtyDays) {
  const auto carla = condiviso("Carla Bianchi", "Carletta");
  auto sent = share_contact_blocking(*client, "Bruno", protocol::address_to_text(carla.address), kAdesso);
  ASSERT_TRUE(sent) << error_text(sent.error());
  EXPECT_EQ(*sent, "0f8fad5b-d9cb-469f-a165-70867728950e");
  ASSERT_EQ(porta->mandati.size(), 1u);
  // Given as "Bruno", the recipient reaches the port in lower case.
  EXPECT_EQ(porta->mandati[0].first, "bruno");

  const auto card = biglietto(0);
  EXPECT_TRUE(card.link.starts_with("qv1:"));
  EXPECT_EQ(card.nome, "Carla Bianchi");
  const auto invito = protocol::parse_invite(card.link);
  ASSERT_TRUE(invito);
  // 2'592'000'000 ms is 30 x 86'400'000, thirty days. The invite carries no access key.
  EXPECT_EQ(*invito, (protocol::Invite{carla.address, carla.identity, "Carla Bianchi", "", kAdesso + 2'592'000'000,
                                       std::nullopt}));
}

// The choice depends on whether a name is stored at all, not on what it contains.
TEST_F(CondividiContattoTest, NameFallsBackToTheNicknameOnlyWhenAbsent) {
  struct Caso {
    std::optional<std::string> nome, soprannome;
    std::string shown;
  };
  for (const Caso& c : std::initializer_list<Caso>{{"Carla", "Carletta", "Carla"},
                                                   {std::nullopt, "Carletta", "Carletta"},
                                                   {"", "Carletta", ""},
                                                   {std::nullopt, std::nullopt, ""}}) {
    const auto carla = condiviso(c.nome, c.soprannome);
    ASSERT_TRUE(share_contact_blocking(*client, "bruno", protocol::address_to_text(carla.address), kAdesso));
    // The port keeps the sends of the earlier cases too, so the card of this one is the last.
    EXPECT_EQ(biglietto(porta->mandati.size() - 1).nome, c.shown);
    EXPECT_EQ(protocol::parse_invite(biglietto(porta->mandati.size() - 1).link)->display_name, c.shown);
  }
}

TEST_F(CondividiContattoTest, ChecksComeBeforeTheSendInOrder) {
  const auto carla = condiviso("Carla", std::nullopt);
  const std::string testo = protocol::address_to_text(carla.address);
  EXPECT_EQ(share_contact_blocking(*client, "br", testo, kAdesso).error().codice(), Codice::username_lunghezza);
  // Long enough to pass the length check, so the refusal is for the character.
  EXPECT_EQ(share_contact_blocking(*client, "bru!no", testo, kAdesso).error().codice(), Codice::username_caratteri);
  auto ignoto = share_contact_blocking(*client, "bruno", "realm:PUBLIC/aci:nessuno", kAdesso);
  ASSERT_FALSE(ignoto);
  EXPECT_EQ(ignoto.error().codice(), Codice::contatto_sconosciuto);
  // The error hands back the address as it was given.
  EXPECT_EQ(error_params(ignoto.error()), std::vector<std::string>{"realm:PUBLIC/aci:nessuno"});

  engine().sospensione.lock()->sospeso = true;
  // "br" alone gave username_lunghezza above; now the suspension is reported, which shows that it
  // is checked before the username.
  EXPECT_EQ(share_contact_blocking(*client, "br", testo, kAdesso).error().codice(), Codice::account_sospeso);
  EXPECT_TRUE(porta->mandati.empty());
}

TEST_F(CondividiContattoTest, WithoutTheServiceNothingClaimsToHaveGone) {
  // Puts the ordinary sending path in place of the recording port. With no service to reach, the
  // share must return a network error and not a message id.
  engine().porta_di_invio = sending_path();
  const auto carla = condiviso("Carla", std::nullopt);
  auto sent = share_contact_blocking(*client, "bruno", protocol::address_to_text(carla.address), kAdesso);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().codice(), Codice::rete) << error_text(sent.error());
}

}  // namespace
}  // namespace qv::client::test
