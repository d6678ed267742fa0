
/*
 * Checks open_sessions without a service or a store: bundles are built in memory from a
 * three-device account and handed over with our own identity. Devices that have a session or are
 * excluded are left out, and the rest come back with a session and a first message each. One bad
 * bundle fails the whole call.
 */
#include <gtest/gtest.h>

#include "chiavi/sessioni_nuove.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/protocol/uno_a_uno/pqxdh.hpp"
#include "qv/servizio/account_di_prova.hpp"

namespace qv::client {
namespace {

using servizio::prova::AccountDiProva;

// Each call makes new prekeys signed by device i. The ids 1, 9 and 5 differ, so a test can tell
// which prekey a first message names.
protocol::PreKeyBundle bundle_di(const AccountDiProva& a, std::size_t i, bool una_volta) {
  const auto& d = a.dispositivi[i];
  protocol::PreKeyBundle b{a.indirizzo,
                           d.id,
                           d.identita,
                           protocol::make_signed_prekey(system_random(), 1, a.indirizzo, d.id, d.firma).prekey,
                           std::nullopt,
                           protocol::make_kem_prekey(system_random(), 9, a.indirizzo, d.id, d.firma).prekey};
  if (una_volta) b.one_time_prekey = protocol::OneTimePreKey{5, crypto::x25519_public(servizio::prova::seme_casuale())};
  return b;
}

struct SessioniNuove : ::testing::Test {
  AccountDiProva bea{"bea", 3};
  store::Identity noi{{protocol::RealmId::public_realm(), Uuid::random()}, "noi", {}};
  SessioniNuove() {
    // The verifying key must be derived from this same seed for the pair to match; the dh secret
    // is drawn separately.
    noi.keys.signing_seed = servizio::prova::seme_casuale();
    noi.keys.verifying = crypto::ed25519_public_from_seed(noi.keys.signing_seed);
    noi.keys.dh_secret = servizio::prova::seme_casuale();
  }
  std::vector<Uuid> ids_tutti() const {
    std::vector<Uuid> out;
    for (const auto& d : bea.dispositivi) out.push_back(d.id);
    return out;
  }
};

// Three bundles, one for each case: device 0 is free, device 1 has a session and device 2 is
// excluded, so exactly one session is opened.
TEST_F(SessioniNuove, SoloIDispositiviSenzaSessioneENonEsclusi) {
  const std::vector<protocol::PreKeyBundle> bundles{bundle_di(bea, 0, true), bundle_di(bea, 1, false),
                                                    bundle_di(bea, 2, false)};
  const std::vector<Uuid> esistenti{bea.dispositivi[1].id};
  auto aperte = open_sessions(bundles, esistenti, bea.dispositivi[2].id, noi.address, noi);
  ASSERT_TRUE(aperte) << error_text(aperte.error());
  ASSERT_EQ(aperte->sessions.size(), 1u);
  const auto& nuova = aperte->sessions.front();
  EXPECT_EQ(nuova.device, bea.dispositivi[0].id);
  EXPECT_EQ(nuova.session.peer, bea.indirizzo);
  EXPECT_EQ(nuova.session.realm, noi.address.realm);
  EXPECT_EQ(nuova.session.policy, protocol::public_policy_binding());
  const auto& iniziale = aperte->initial_messages.at(nuova.device);
  // Device 0 is the only bundle built with a one-time prekey, and the first message must name it.
  EXPECT_EQ(iniziale.one_time_prekey_id, 5u);
  EXPECT_EQ(iniziale.kem_prekey_id, 9u);
  EXPECT_FALSE(iniziale.sender_username_hint);
  // The session keeps the same first message that is returned beside it, so the two copies must
  // agree.
  EXPECT_EQ(nuova.session.iniziale, iniziale);

  // Opened side by side, they come back in the bundles' order.
  auto tutte = open_sessions(bundles, {}, std::nullopt, noi.address, noi);
  ASSERT_TRUE(tutte) << error_text(tutte.error());
  std::vector<Uuid> aperti;
  for (const auto& s : tutte->sessions) aperti.push_back(s.device);
  // Callers can match sessions to bundles by position, so the order counts here, not just the set
  // of ids.
  EXPECT_EQ(aperti, ids_tutti());
  EXPECT_EQ(tutte->initial_messages.size(), 3u);

  // With nothing left to open, the call succeeds with empty results rather than an error.
  auto nessuna = open_sessions(bundles, ids_tutti(), std::nullopt, noi.address, noi);
  ASSERT_TRUE(nessuna);
  EXPECT_TRUE(nessuna->sessions.empty());
  EXPECT_TRUE(nessuna->initial_messages.empty());
}

TEST_F(SessioniNuove, UnBundleCattivoLiFermaTutti) {
  // A prekey of small order: the agreement over it has no secret.
  auto cattivo = bundle_di(bea, 1, false);
  // The key is overwritten after signing. The test reads only the error code, not which step
  // refused the bundle.
  cattivo.signed_prekey.public_key.fill(0);
  // The bad bundle sits between two good ones, so sessions that could be opened on either side
  // must not be returned.
  const std::vector<protocol::PreKeyBundle> bundles{bundle_di(bea, 0, false), cattivo, bundle_di(bea, 2, false)};
  auto aperte = open_sessions(bundles, {}, std::nullopt, noi.address, noi);
  ASSERT_FALSE(aperte);
  EXPECT_EQ(error_code(aperte.error()), "protocollo");
}

}  // namespace
}  // namespace qv::client
