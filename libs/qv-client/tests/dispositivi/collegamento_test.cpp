/*
 * Links a fresh client to an account that already exists on a primary device. prepara_collegamento
 * returns a code, primo.collega leaves a sealed envelope for it at the service, and ritira fetches
 * that envelope and fills the store with identity, device id and account key. The caller passes
 * the time in, so expiry is tested without waiting. Once the store has an identity, both client
 * steps refuse.
 */
#include "dispositivi/collegamento.hpp"

#include "con_servizio.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/nomi_e_link/messa_in_servizio.hpp"
#include "qv/servizio/primo_dispositivo.hpp"
#include "qv/store/account/account.hpp"
#include "qv/store/base/store.hpp"
#include "qv/client/comune.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::test {
namespace {

// The client starts without an identity, which prepara_collegamento requires. primo works on the
// state inside servizio and so must be declared after it.
struct Collegamento : ::testing::Test {
  servizio::Servizio servizio;
  servizio::PrimoDispositivo primo{servizio.stato(), "anna"};
  TemporaryFolder cartella;
  Client client = open_trusting(config_for(servizio.indirizzo(), cartella.path / "magazzino.db"), servizio.ca_pem());


  std::uint64_t adesso() { return servizio.stato().ora_ms(); }
  // Three outcomes to tell apart: an error, a success holding no value while nothing has been
  // deposited, and a success with the account's address as text once the link is complete.
  std::expected<std::optional<std::string>, ClientError> ritira(std::uint64_t ms) {
    return run(client, ritira_collegamento(test_engine(client), ms));
  }
};

TEST_F(Collegamento, ThePrimaryDeviceSealsAndThisDeviceCompletes) {
  auto codice = prepara_collegamento(test_engine(client), adesso());
  ASSERT_TRUE(codice);
  EXPECT_TRUE(codice->starts_with("qvlink2:"));

  // Nothing deposited yet: no answer, and the same code can be asked again.
  auto presto = ritira(adesso());
  ASSERT_TRUE(presto) << error_text(presto.error());
  EXPECT_FALSE(*presto);

  auto nuovo = primo.collega(*codice);
  ASSERT_TRUE(nuovo) << nuovo.error();
  auto fatto = ritira(adesso());
  ASSERT_TRUE(fatto) << error_text(fatto.error());
  EXPECT_EQ(*fatto, protocol::address_to_text(primo.indirizzo()));

  auto identita = load_own_identity(client);
  ASSERT_TRUE(identita);
  EXPECT_EQ(identita->address, primo.indirizzo());
  EXPECT_EQ(identita->username, "anna");
  // collega returned this id on the primary side, and the new device must adopt it rather than
  // draw one of its own.
  EXPECT_EQ(*this_device_id(client), *nuovo);
  // Two layers: the outer one says whether the store could be read, the inner one whether a key is
  // there. Both are checked before the double dereference.
  auto chiave = store_entry(test_engine(client), [](store::Store& s) { return store::chiave_account_get(s); });
  ASSERT_TRUE(chiave && *chiave);
  EXPECT_EQ(**chiave, primo.chiave_account());
  const auto viste = servizio.stato().controlli().viste();
  // Completing the link also sends this device's keys to the service.
  EXPECT_NE(std::find(viste.begin(), viste.end(), "POST /v1/keys"), viste.end());

  // Linked: both steps now refuse.
  auto ancora = prepara_collegamento(test_engine(client), adesso());
  ASSERT_FALSE(ancora);
  EXPECT_EQ(ancora.error().codice(), Codice::profilo_non_vuoto);
  auto di_nuovo = ritira(adesso());
  ASSERT_FALSE(di_nuovo);
  EXPECT_EQ(di_nuovo.error().codice(), Codice::profilo_non_vuoto);
}

TEST_F(Collegamento, APickupAnsweredAsAnArrayOfOneReadsTheSame) {
  // The service now wraps its pickup answers in an array of one. The test covers both contents,
  // null before collega and the envelope after it.
  servizio.stato().controlli().ritiro_in_array(true);
  auto codice = prepara_collegamento(test_engine(client), adesso());
  ASSERT_TRUE(codice);
  // [null]: nothing yet, asked again later.
  auto presto = ritira(adesso());
  ASSERT_TRUE(presto) << error_text(presto.error());
  EXPECT_FALSE(*presto);
  ASSERT_TRUE(primo.collega(*codice));
  auto fatto = ritira(adesso());
  ASSERT_TRUE(fatto) << error_text(fatto.error());
  EXPECT_EQ(*fatto, protocol::address_to_text(primo.indirizzo()));
  EXPECT_TRUE(has_own_identity(client));
}

TEST_F(Collegamento, TheCodeShownBeforeStillWorksAfterANewOne) {
  auto primo_codice = prepara_collegamento(test_engine(client), adesso());
  ASSERT_TRUE(primo_codice);
  // A second preparation, 1000 ms later, must not displace the first: the envelope below is sealed
  // for the older code, and ritira has to find it all the same.
  ASSERT_TRUE(prepara_collegamento(test_engine(client), adesso() + 1000));
  ASSERT_TRUE(primo.collega(*primo_codice));
  auto fatto = ritira(adesso() + 2000);
  ASSERT_TRUE(fatto) << error_text(fatto.error());
  EXPECT_TRUE(*fatto);
}

TEST_F(Collegamento, AnOldCodeWithoutEnvelopeHasExpiredAndAFailureLeavesNoPreparation) {
  const std::uint64_t t0 = adesso();
  ASSERT_TRUE(prepara_collegamento(test_engine(client), t0));
  // 310 000 ms is 5 minutes and 10 seconds after the preparation. By then an empty mailbox means
  // an expired code, while for a young code it only means "not yet".
  auto scaduto = ritira(t0 + 310'000);
  ASSERT_FALSE(scaduto);
  EXPECT_EQ(scaduto.error().codice(), Codice::collegamento_scaduto);

  // An envelope that does not open: the preparations are gone after it.
  auto codice = prepara_collegamento(test_engine(client), t0);
  ASSERT_TRUE(codice);
  const auto letto = protocol::parse_device_link_code(*codice);
  ASSERT_TRUE(letto);
  // The first 32 bytes of the parsed code, in hex, name the mailbox. The 96 letters deposited
  // there are found by ritira but were never sealed for this code, so opening them fails.
  servizio.stato().deposita(to_hex(std::span(letto->data(), 32)), std::string(96, 'a'));
  auto rotto = ritira(t0);
  ASSERT_FALSE(rotto);
  EXPECT_EQ(rotto.error().codice(), Codice::protocollo);
  // Same t0 as the preparation, so no time has passed: the code counts as expired because the
  // failed opening removed the preparation.
  auto dopo = ritira(t0);
  ASSERT_FALSE(dopo);
  EXPECT_EQ(dopo.error().codice(), Codice::collegamento_scaduto);
}

TEST_F(Collegamento, AStoreWithAnIdentityRefusesWithoutAnyRequest) {
  create_own_account(servizio, client, "berta");
  // Empties the log after the account is set up, so that the final check proves the two refusals
  // happen before any request is sent.
  servizio.stato().controlli().azzera();
  auto preparato = prepara_collegamento(test_engine(client), adesso());
  ASSERT_FALSE(preparato);
  EXPECT_EQ(preparato.error().codice(), Codice::profilo_non_vuoto);
  auto ritirato = ritira(adesso());
  ASSERT_FALSE(ritirato);
  EXPECT_EQ(ritirato.error().codice(), Codice::profilo_non_vuoto);
  EXPECT_TRUE(servizio.stato().controlli().viste().empty());
}

}  // namespace
}  // namespace qv::client::test
