// The oblivious evaluation behind dictated invites, step by step as the two devices run it,
// against @noble/curves' ristretto255 as an independent peer: blinding, this device's
// evaluation, unblinding and the seal key, with fixed keys.
#include <gtest/gtest.h>

#include <sstream>

#include "peer_di_prova.hpp"
#include "contatti/dettati.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/ristretto.hpp"

namespace qv::client::test {
namespace {

// The values of one code at each stage, as hex and in the order the peer prints them. Equality
// covers all six, so a mismatch shows at which stage the two sides part.
struct Passi {
  std::string punto, accecato, valutato, svelato, diretto, chiave;
  bool operator==(const Passi&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Passi& p) {
  return out << p.punto << ' ' << p.accecato << ' ' << p.valutato << ' ' << p.svelato << ' ' << p.diretto << ' '
             << p.chiave;
}

TEST(OprfDettatoTest, BlindEvaluateUnblindEqualsTheDirectEvaluationForAnIndependentPeer) {
  if (!peer_exists(QV_NODE) || !peer_exists(QV_OPRF_PEER)) GTEST_SKIP() << "node or its peer not found";
  // Fixed seeds, 7 for the codes and 1000 + i for each code's keys, make a failure repeatable.
  SeededRandom digits(7);
  std::vector<std::string> codes = {"000000000"};
  for (int i = 0; i < 5; ++i) codes.push_back(new_dictated_digits(digits));
  std::vector<Passi> ours;
  std::string input;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const std::string& cifre = codes[i];
    SeededRandom seeded(1000 + i);
    // k is drawn before the blinding factor from the same generator; swapping the two draws would
    // change both values.
    const SecretKey32 k = crypto::ristretto_scalar_random(seeded);
    auto accecato = blind_dictated_digits(cifre, seeded);
    ASSERT_TRUE(accecato) << cifre;

    // This device's evaluation, as the service asks it of the dictating device.
    OfferteDettate offerte;
    offerte.add({"offerta", "digest", cifre, k, 10'000, 0});
    // The evaluation is given the blinded point and not the digits, and multiplies it by k.
    const auto valutato = offerte.evaluate_dictation_attempt("offerta", accecato->punto, 1);
    ASSERT_TRUE(valutato);
    // Unblinding cancels r. With P the point of the digits, r = 3 and k = 5, the blinded point is
    // 3P, the evaluated one 15P, and removing r leaves 5P, which is what the direct product gives.
    const auto righe = unblind_dictated_rows(accecato->r, {{"", "offerta", to_hex(*valutato)}});
    ASSERT_EQ(righe.size(), 1u);
    const auto svelato = *from_hex_fixed<32>(righe[0].valutato);
    const auto diretto = *crypto::ristretto_mul(k, dictated_point(cifre));
    EXPECT_EQ(svelato, diretto) << cifre;

    ours.push_back({to_hex(dictated_point(cifre)), to_hex(accecato->punto), to_hex(*valutato), to_hex(svelato),
                    to_hex(diretto), to_hex(dictated_seal_key(cifre, svelato).expose())});
    // The peer gets just the digits, k and r, and must work out every stage itself, so agreement
    // does not rest on our intermediate values.
    input += cifre + " " + to_hex(k.expose()) + " " + to_hex(accecato->r.expose()) + "\n";
  }
  // The peer runs once for all the codes, and its answers are matched to ours by position.
  std::istringstream answers(peer_answer(std::string(QV_NODE) + " '" + QV_OPRF_PEER + "'", input));
  for (std::size_t i = 0; i < codes.size(); ++i) {
    Passi peer;
    // Fails on a missing or short answer, naming the code, before a half-filled row is compared.
    ASSERT_TRUE(answers >> peer.punto >> peer.accecato >> peer.valutato >> peer.svelato >> peer.diretto >> peer.chiave)
        << "no answer for " << codes[i];
    EXPECT_EQ(ours[i], peer) << codes[i];
  }
}

}  // namespace
}  // namespace qv::client::test
