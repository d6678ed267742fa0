/*
 * Fetches the ICE servers from a test service and checks what the answer leaves behind in the
 * engine. With an identity, the request carries a proof signed by the device over its ids and the
 * time, and TURN comes back with credentials. Without one it goes unsigned and gets STUN alone. In
 * both cases direct_stun_urls later offers just the STUN addresses.
 */
#include "qv/client/facciata/ice.hpp"

#include <gtest/gtest.h>

#include "qv/client/diretto/impostazioni.hpp"
#include "qv/crypto/signature.hpp"
#include "qv/protocol/comune/request_transcripts.hpp"
#include "servizio_di_prova.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::test {
namespace {

struct IceDellaFacciata : ServizioTest {
  // The service takes a proof only near its own time.
  IceDellaFacciata() { orologio->ms = esecuzione::orologio_di_sistema()->unix_ms(); }
};

TEST_F(IceDellaFacciata, ASignedFetchGetsTurnAndHandsOnlyStunToDirectTransfers) {
  auto answer = fetch_ice_servers(*client);
  ASSERT_TRUE(answer) << error_text(answer.error());
  EXPECT_EQ(answer->urls, (std::vector<std::string>{"stun:127.0.0.1:3478", "turn:127.0.0.1:3478"}));
  ASSERT_TRUE(answer->username);
  EXPECT_TRUE(answer->username->ends_with(":" + ada.indirizzo.aci.text()));
  EXPECT_TRUE(answer->credential);
  // The expiry is in seconds and the clock in milliseconds, hence the division.
  EXPECT_GT(answer->expires_at_s, orologio->ms / 1000);
  EXPECT_EQ(direct_stun_urls(engine()), std::vector<std::string>{"stun:127.0.0.1:3478"});
  EXPECT_EQ(viste("GET /v1/ice"), 1U);
}

TEST_F(IceDellaFacciata, TheProofSignsTheWholeSecondsOfTheClock) {
  // The time is cut, not rounded: 5999 ms is signed as second 5. A transcript built with 6 would
  // not verify.
  orologio->ms = 5'999;
  auto proof = ice_request_proof(engine());
  ASSERT_TRUE(proof) << error_text(proof.error());
  EXPECT_EQ(proof->unix_seconds, 5U);
  EXPECT_EQ(proof->aci, ada.indirizzo.aci);
  EXPECT_EQ(proof->device, ada.dispositivi[0].id);
  const Bytes transcript = protocol::ice_transcript(ada.indirizzo.aci, ada.dispositivi[0].id, 5);
  // One digit after the device's separator, and nothing after it.
  ASSERT_EQ(transcript.back(), '5');
  EXPECT_EQ(transcript[transcript.size() - 2], 0);
  // The key is the device's own verifying key, so the proof speaks for this device.
  EXPECT_TRUE(crypto::verify_signature(ada.dispositivi[0].identita.verifying, transcript, proof->firma));
}

TEST_F(IceDellaFacciata, AProofOutOfTimeIsRefusedByTheService) {
  // One hour back. The refused fetch must also leave no STUN list behind, which is nullopt rather
  // than an empty list.
  orologio->ms -= 3'600'000;
  auto answer = fetch_ice_servers(*client);
  ASSERT_FALSE(answer);
  EXPECT_EQ(direct_stun_urls(engine()), std::nullopt);
}

TEST(IceSenzaIdentita, TheRequestGoesOutUnsigned) {
  trasporto::prova::ServizioVero s;
  Client client = apri(config_di_prova());
  // The client opens without a service, so its network is pointed at the test one, with that
  // service's CA.
  test_engine(client).net = trasporto::prova::client_per(s.servizio.indirizzo(), s.servizio.ca_pem());
  EXPECT_FALSE(ice_request_proof(test_engine(client)));
  auto answer = fetch_ice_servers(client);
  ASSERT_TRUE(answer) << error_text(answer.error());
  EXPECT_EQ(answer->urls, std::vector<std::string>{"stun:127.0.0.1:3478"});
  EXPECT_FALSE(answer->username);
  EXPECT_FALSE(answer->credential);
  EXPECT_EQ(direct_stun_urls(test_engine(client)), std::vector<std::string>{"stun:127.0.0.1:3478"});
}

}  // namespace
}  // namespace qv::client::test
