#include "qv/canale/certificato.hpp"

#include <gtest/gtest.h>

#include <string_view>

#include "qv/canale/impronta.hpp"

namespace qv::canale {
namespace {

// Each certificate is made anew: two never share a fingerprint, and each one's PEM holds the
// certificate its fingerprint names, then the key that goes with it.
TEST(Certificato, EachIsMadeAnewAndItsPemHoldsTheCertificateItsFingerprintNamesAndItsKey) {
  auto primo = Certificato::generate();
  auto secondo = Certificato::generate();
  ASSERT_TRUE(primo && secondo);
  EXPECT_NE((*primo)->impronta(), (*secondo)->impronta());
  for (const auto& c : {*primo, *secondo}) {
    const SecretString pem = c->pem();
    const std::string_view testo(pem.data(), pem.size());
    EXPECT_EQ(fingerprint_of_pem(testo), c->impronta());
    const auto certificato = testo.find("-----BEGIN CERTIFICATE-----");
    const auto chiave = testo.find("-----BEGIN PRIVATE KEY-----");
    EXPECT_EQ(certificato, 0u);
    EXPECT_NE(chiave, std::string_view::npos);
    EXPECT_GT(chiave, certificato);
  }
}

}  // namespace
}  // namespace qv::canale
