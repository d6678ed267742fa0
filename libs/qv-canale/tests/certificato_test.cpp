#include "qv/canale/certificato.hpp"

#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <string_view>
#include <vector>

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
    const auto pem = c->pem();
    ASSERT_TRUE(pem) << pem.error();
    const std::string_view testo(pem->data(), pem->size());
    EXPECT_EQ(fingerprint_of_pem(testo), c->impronta());
    const auto certificato = testo.find("-----BEGIN CERTIFICATE-----");
    const auto chiave = testo.find("-----BEGIN PRIVATE KEY-----");
    EXPECT_EQ(certificato, 0u);
    EXPECT_NE(chiave, std::string_view::npos);
    EXPECT_GT(chiave, certificato);
  }
}

// The key's text is written in secure memory: with none left, no text is made, and that is a
// failure with its reason, never an empty text taken for a certificate.
TEST(Certificato, APemThatCannotBeWrittenIsAFailure) {
  auto certificato = Certificato::generate();
  ASSERT_TRUE(certificato);
  constexpr std::size_t kArena = 4096, kBlocco = 16;
  ASSERT_NE(CRYPTO_secure_malloc_init(kArena, kBlocco), 0);
  std::vector<void*> presi;
  for (std::size_t i = 0; i <= kArena / kBlocco; ++i) {
    void* p = OPENSSL_secure_malloc(kBlocco);
    if (p == nullptr) break;
    presi.push_back(p);
  }
  const auto pem = (*certificato)->pem();
  for (void* p : presi) OPENSSL_secure_free(p);
  EXPECT_EQ(CRYPTO_secure_malloc_done(), 1);
  ASSERT_FALSE(pem);
  EXPECT_TRUE(pem.error().starts_with("certificato DTLS non scritto in PEM")) << pem.error();
}

}  // namespace
}  // namespace qv::canale
