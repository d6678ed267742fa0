/*
 * Computes the safety number from two clients that hold each other's keys, then checks how a peer
 * is looked up, how the verified mark is changed and how the transparency alarm is kept. The tests
 * write contacts and alarms straight into the store and then ask the client about them. The number
 * needs an own identity first and a contact with the given address second, and each lack has its
 * own error code.
 */
#include "qv/client/facciata/numero_di_sicurezza.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "facciata_di_prova.hpp"
#include "qv/client/facciata/identita_propria.hpp"
#include "qv/store/account/trasparenza.hpp"

namespace qv::client::test {
namespace {

struct NumeroDiSicurezzaTest : FacciataTest {};

// Each side holds the other as a contact with the keys the other puts in its invites.
TEST_F(NumeroDiSicurezzaTest, BothSidesGetTheSameNumber) {
  // GoogleTest leaves TestBody pure virtual, so the empty override lets a second fixture live as a
  // local object, with its own client beside the test's.
  struct Lei : FacciataTest {
    Lei() : FacciataTest(9) {}
    void TestBody() override {}
  } lei;
  const auto mia = own_account_key(*client);
  const auto sua = own_account_key(*lei.client);
  ASSERT_TRUE(mia && sua);
  protocol::Contact lei_per_me;
  lei_per_me.address = sua->address;
  lei_per_me.identity = sua->identity;
  salva(lei_per_me);
  protocol::Contact io_per_lei;
  io_per_lei.address = mia->address;
  io_per_lei.identity = mia->identity;
  lei.salva(io_per_lei);

  const auto mio = safety_number_of(*client, protocol::address_to_text(sua->address));
  const auto suo = safety_number_of(*lei.client, protocol::address_to_text(mia->address));
  ASSERT_TRUE(mio && suo);
  EXPECT_EQ(*mio, *suo);
  // One group of five digits and eleven more, each after a space: 60 digits in 71 characters.
  EXPECT_TRUE(std::regex_match(*mio, std::regex("[0-9]{5}( [0-9]{5}){11}"))) << *mio;

  // Another key gives another number.
  lei_per_me.identity.dh[0] ^= 1;
  // Saving the contact again replaces its keys, here with one bit of the first dh byte flipped,
  // while mio still holds the number of the old ones.
  salva(lei_per_me);
  EXPECT_NE(*safety_number_of(*client, protocol::address_to_text(sua->address)), *mio);
}

TEST_F(NumeroDiSicurezzaTest, PeerIsMatchedByItsExactText) {
  const auto bob = contatto("bob", 7);
  const std::string testo = protocol::address_to_text(bob.address);
  EXPECT_TRUE(safety_number_of(*client, testo));
  std::string maiuscolo = testo;
  for (char& c : maiuscolo) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Changed case, a space on either side and the username are all refused, so the text is neither
  // trimmed nor folded before the match.
  for (const std::string& altro : {maiuscolo, " " + testo, testo + " ", std::string("bob")}) {
    auto numero = safety_number_of(*client, altro);
    ASSERT_FALSE(numero) << altro;
    EXPECT_EQ(numero.error().codice(), Codice::contatto_sconosciuto) << altro;
  }
}

TEST_F(NumeroDiSicurezzaTest, WithoutIdentityNothingIsComputed) {
  Client vuoto = apri(config_di_prova());
  // "x" is no contact either, yet the answer is non_registrato: the missing identity is reported
  // before the peer is looked up.
  auto numero = safety_number_of(vuoto, "x");
  ASSERT_FALSE(numero);
  EXPECT_EQ(numero.error().codice(), Codice::non_registrato);
}

TEST_F(NumeroDiSicurezzaTest, VerifiedMarkIsOnlyCleared) {
  auto bob = contatto("bob", 7);
  bob.verified = true;
  salva(bob);
  const std::string testo = protocol::address_to_text(bob.address);

  auto messo = set_verified(*client, testo, true);
  ASSERT_FALSE(messo);
  EXPECT_EQ(messo.error().codice(), Codice::spunta_solo_col_numero);
  // An unknown peer gets the same refusal, so setting the mark is turned down before any contact
  // is looked up.
  EXPECT_EQ(set_verified(*client, "nessuno", true).error().codice(), Codice::spunta_solo_col_numero);
  EXPECT_TRUE(letto(bob).verified);

  ASSERT_TRUE(set_verified(*client, testo, false));
  EXPECT_FALSE(letto(bob).verified);
  // Clearing a mark that is not there changes nothing else.
  ASSERT_TRUE(set_verified(*client, testo, false));
  auto dopo = letto(bob);
  bob.verified = false;
  EXPECT_EQ(dopo.identity, bob.identity);
  EXPECT_EQ(dopo.username, bob.username);

  // Clearing does look the contact up, so the same peer now gives contatto_sconosciuto.
  EXPECT_EQ(set_verified(*client, "nessuno", false).error().codice(), Codice::contatto_sconosciuto);
}

TEST_F(NumeroDiSicurezzaTest, AlarmKeepsTheFirstUntilCleared) {
  EXPECT_EQ(*kt_alarm(*client), std::nullopt);
  {
    auto store = engine().store.lock();
    ASSERT_TRUE(store::kt_alarm_set_once(*store, "primo"));
    // The second write reports success too, but "primo" stays. The block ends the store lock
    // before the client reads the alarm.
    ASSERT_TRUE(store::kt_alarm_set_once(*store, "secondo"));
  }
  EXPECT_EQ(*kt_alarm(*client), "primo");
  ASSERT_TRUE(clear_kt_alarm(*client));
  EXPECT_EQ(*kt_alarm(*client), std::nullopt);
  EXPECT_TRUE(clear_kt_alarm(*client));
}

}  // namespace
}  // namespace qv::client::test
