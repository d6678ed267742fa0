/*
 * Checks two group services against a running server: the ICE configuration, which a signed token
 * enriches, and the claiming of key packages. The ICE tests share a fixture that registers one
 * account and builds tokens for it, and the refusals are tables in which one input at a time is
 * wrong.
 */
#include "qv/trasporto/api/gruppi.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "qv/crypto/curve25519.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/comune/request_transcripts.hpp"
#include "servizio_vero.hpp"

namespace qv::trasporto {
namespace {

using servizio::prova::AccountDiProva;

// Seconds since the Unix epoch from the system clock, the unit the tokens and the expiry use.
std::uint64_t adesso_s() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

struct IceTest : ::testing::Test {
  IceTest() { ada.registra(s.servizio.stato()); }

  // Signs the account, device and time that the token also carries. A test can thus change a field
  // afterwards, or pass another key or device, to get a token that does not match.
  GettoneIce gettone(const SecretKey32& chiave, Uuid device, std::uint64_t secondi) const {
    return {crypto::ed25519_sign(chiave, protocol::ice_transcript(ada.indirizzo.aci, device, secondi)),
            ada.indirizzo.aci, device, secondi};
  }

  prova::ServizioVero s;
  AccountDiProva ada{"ada"};
};

TEST_F(IceTest, ASignedTokenAddsTurnCredentials) {
  auto anonima = s.corri(fetch_ice_configuration(*s.client, std::nullopt));
  ASSERT_TRUE(anonima) << anonima.error().text();
  // Without a token the service still answers, with the STUN address alone and no credentials; the
  // signed request below gets a second URL and both credentials.
  EXPECT_EQ(anonima->urls, std::vector<std::string>{"stun:127.0.0.1:3478"});
  EXPECT_FALSE(anonima->username);
  EXPECT_FALSE(anonima->credential);
  EXPECT_GT(anonima->expires_at_s, adesso_s());

  const auto& d = ada.dispositivi[0];
  auto firmata = s.corri(fetch_ice_configuration(*s.client, gettone(d.firma, d.id, adesso_s())));
  ASSERT_TRUE(firmata) << firmata.error().text();
  EXPECT_EQ(firmata->urls.size(), 2u);
  EXPECT_TRUE(firmata->username);
  EXPECT_TRUE(firmata->credential);
}

TEST_F(IceTest, ABadTokenIsRefused) {
  const auto& d = ada.dispositivi[0];
  struct Caso {
    std::string nome;
    GettoneIce gettone;
    std::uint16_t status;
  };
  GettoneIce estraneo = gettone(d.firma, d.id, adesso_s());
  // Changed after signing, so the signature no longer fits either. The expected 404, not 401,
  // shows that the missing account decides the answer.
  estraneo.aci = Uuid::random();
  // The two wrong times are properly signed: an hour either way is refused for the time itself.
  const std::vector<Caso> casi{
      {"altra chiave", gettone(servizio::prova::seme_casuale(), d.id, adesso_s()), 401},
      {"dispositivo non elencato", gettone(d.firma, Uuid::random(), adesso_s()), 401},
      {"ora vecchia", gettone(d.firma, d.id, adesso_s() - 3600), 401},
      {"ora futura", gettone(d.firma, d.id, adesso_s() + 3600), 401},
      {"account sconosciuto", estraneo, 404},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    auto r = s.corri(fetch_ice_configuration(*s.client, c.gettone));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().status, c.status) << r.error().text();
  }
}

TEST(PacchettiTest, AClaimTakesEveryPackageOnce) {
  prova::ServizioVero s;
  AccountDiProva ada("ada");
  ada.registra(s.servizio.stato());
  s.servizio.stato().deposita_pacchetti(ada.indirizzo, {"k1", "k2"});
  const std::string testo = protocol::address_to_text(ada.indirizzo);

  auto presi = s.corri(claim_key_packages(*s.client, testo, std::nullopt));
  ASSERT_TRUE(presi) << presi.error().text();
  EXPECT_EQ(*presi, (protocol::KeyPackagesResponse{ada.indirizzo, {"k1", "k2"}}));
  auto dopo = s.corri(claim_key_packages(*s.client, testo, std::nullopt));
  ASSERT_TRUE(dopo) << dopo.error().text();
  // A second claim is not an error: the account is known, but its packages were handed out the
  // first time.
  EXPECT_TRUE(dopo->key_packages.empty());

  struct Caso {
    std::string nome;
    std::string indirizzo;
    std::optional<Key32> accesso;
    std::uint16_t status;
  };
  // An access key that was never published gets the same 404 as an unknown member, while an
  // address that cannot be parsed gets 400.
  const std::vector<Caso> casi{
      {"chiave di accesso mai pubblicata", testo, Key32{}, 404},
      {"indirizzo illeggibile", "ada", std::nullopt, 400},
      {"membro sconosciuto", protocol::address_to_text({ada.indirizzo.realm, Uuid::random()}), std::nullopt, 404},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    auto r = s.corri(claim_key_packages(*s.client, c.indirizzo, c.accesso));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().status, c.status) << r.error().text();
  }
}

}  // namespace
}  // namespace qv::trasporto
