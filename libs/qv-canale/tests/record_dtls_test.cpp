// Which datagrams may reach OpenSSL: a protected record shorter than its suite's nonce and tag
// never does, whatever its kind; everything OpenSSL drops by itself still may. The suite is read
// from the ServerHello of a real handshake.

#include "qv/canale/record_dtls.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "banco.hpp"
#include "qv/test/record_dtls_falsi.hpp"

namespace qv::canale {
namespace {

using qv::test::joined;
using qv::test::kDtlsAllarme;
using qv::test::kDtlsDati;
using qv::test::record_dtls;

constexpr SuiteDtls kAesGcm = 0xC02B;
constexpr SuiteDtls kChaCha = 0xCCA9;
constexpr SuiteDtls kAesCcm8 = 0xC0AE;
constexpr SuiteDtls kIgnota = 0;

struct CasoDelRecordDtls {
  std::string_view nome;
  Bytes datagramma;
  SuiteDtls suite;
  bool ammesso;
};

TEST(RecordDtls, AProtectedRecordShorterThanItsSuitesNonceAndTagIsNotAdmitted) {
  const std::vector<CasoDelRecordDtls> casi{
      {"AES-GCM, 23 bytes", record_dtls(kDtlsDati, 1, 23), kAesGcm, false},
      {"AES-GCM, 24 bytes", record_dtls(kDtlsDati, 1, 24), kAesGcm, true},
      {"AES-GCM, an alert's 18", record_dtls(kDtlsAllarme, 1, 18), kAesGcm, false},
      {"ChaCha20, an alert's 18", record_dtls(kDtlsAllarme, 1, 18), kChaCha, true},
      {"ChaCha20, 15 bytes", record_dtls(kDtlsDati, 1, 15), kChaCha, false},
      {"ChaCha20, 16 bytes", record_dtls(kDtlsDati, 1, 16), kChaCha, true},
      {"AES-CCM-8, 15 bytes", record_dtls(kDtlsDati, 1, 15), kAesCcm8, false},
      {"AES-CCM-8, 16 bytes", record_dtls(kDtlsDati, 1, 16), kAesCcm8, true},
      {"no suite yet, 23 bytes", record_dtls(kDtlsDati, 1, 23), kIgnota, false},
      {"no suite yet, 24 bytes", record_dtls(kDtlsDati, 1, 24), kIgnota, true},
      {"another epoch, 2 bytes", record_dtls(kDtlsDati, 7, 2), kAesGcm, false},
      {"the first epoch, 2 bytes", record_dtls(kDtlsDati, 0, 2), kAesGcm, true},
      {"a length past the end", record_dtls(kDtlsDati, 1, 2, 40), kAesGcm, true},
      {"a short record behind a long one", joined(record_dtls(kDtlsDati, 1, 40), record_dtls(kDtlsDati, 1, 2)),
       kAesGcm, false},
      {"two long records", joined(record_dtls(kDtlsDati, 1, 40), record_dtls(kDtlsDati, 1, 40)), kAesGcm, true},
      {"nothing", {}, kAesGcm, true},
  };
  for (const auto& caso : casi) {
    EXPECT_EQ(admissible(caso.datagramma, caso.suite), caso.ammesso) << caso.nome;
  }
}

// Our two ends agree on AES-128-GCM, which the client lists first: the server's hello names it,
// and no other datagram of the handshake names a suite.
TEST(RecordDtls, TheSuiteIsThatOfTheServerHello) {
  test::Banco banco;
  banco.negotiate();
  ASSERT_TRUE(banco.open());
  std::vector<SuiteDtls> nominate;
  for (const auto& d : banco.consegnati) {
    if (const auto suite = suite_named_in(d.datagramma.dati)) nominate.push_back(*suite);
  }
  ASSERT_FALSE(nominate.empty());
  for (const auto suite : nominate) EXPECT_EQ(suite, kAesGcm);
  EXPECT_EQ(suite_named_in(record_dtls(qv::test::kDtlsHandshake, 0, 40)), std::nullopt);
}

}  // namespace
}  // namespace qv::canale
