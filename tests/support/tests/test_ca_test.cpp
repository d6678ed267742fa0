/*
 * Checks the test authority from outside, by handing its PEM output to OpenSSL: chain, host name
 * and validity through verify, and the public key digest by computing it again from the parsed
 * certificate.
 */
#include "qv/test/test_ca.hpp"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace qv::test {
namespace {

// The caller frees the result, which is null if the text holds no readable certificate. The BIO
// reads pem in place, without a copy.
X509* read_cert(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return cert;
}

// The verdict of OpenSSL's own chain check, as a TLS client with this root would reach it.
int verify(const TestCa& ca, const IssuedCert& leaf, const char* host) {
  X509* root = read_cert(ca.cert_pem());
  X509* cert = read_cert(leaf.cert_pem);
  X509_STORE* store = X509_STORE_new();
  // The store takes its own reference, so root is still freed below.
  X509_STORE_add_cert(store, root);
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  X509_STORE_CTX_init(ctx, store, cert, nullptr);
  // Must come before the check: without a host set, OpenSSL does not compare names and the "other
  // host" case would pass.
  X509_VERIFY_PARAM_set1_host(X509_STORE_CTX_get0_param(ctx), host, 0);
  X509_verify_cert(ctx);
  const int error = X509_STORE_CTX_get_error(ctx);
  X509_STORE_CTX_free(ctx);
  X509_STORE_free(store);
  X509_free(cert);
  X509_free(root);
  return error;
}

TEST(TestCa, LeavesVerifyAgainstTheRootOnlyForTheirNamesAndWindow) {
  const TestCa ca;
  struct Case {
    const char* what;
    LeafRequest request;
    const char* host;
    int expected;
  };
  const Case cases[] = {
      {"valid", LeafRequest({"chat.example"}), "chat.example", X509_V_OK},
      {"other host", LeafRequest({"chat.example"}), "other.example", X509_V_ERR_HOSTNAME_MISMATCH},
      {"expired",
       LeafRequest({"chat.example"}).valid(std::chrono::seconds(-7200), std::chrono::seconds(-3600)),
       "chat.example", X509_V_ERR_CERT_HAS_EXPIRED},
      {"ed25519", LeafRequest({"chat.example"}).with_key(KeyKind::Ed25519), "chat.example",
       X509_V_OK},
      {"rsa", LeafRequest({"chat.example"}).with_key(KeyKind::Rsa2048), "chat.example", X509_V_OK},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(verify(ca, ca.issue(c.request), c.host), c.expected) << c.what;
  }
}

// Both roots bear the same default name, so the name alone would match. The leaf's authority key
// identifier points to the stranger's key, hence "no issuer found" and not a bad signature.
TEST(TestCa, ALeafFromAnotherRootDoesNotVerify) {
  const TestCa ca, stranger;
  EXPECT_EQ(verify(ca, stranger.issue(LeafRequest({"chat.example"})), "chat.example"),
            X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
}

// The digest covers the whole SubjectPublicKeyInfo, algorithm included, not the bare key bits.
// This leaf has only an IP address, so issuing without DNS names is exercised too.
TEST(TestCa, PinIsTheDigestOfTheLeafPublicKeyInfo) {
  const TestCa ca;
  const IssuedCert leaf = ca.issue(LeafRequest({}, {"127.0.0.1"}));
  X509* cert = read_cert(leaf.cert_pem);
  unsigned char* der = nullptr;
  const int size = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &der);
  std::array<std::uint8_t, 32> digest{};
  SHA256(der, static_cast<std::size_t>(size), digest.data());
  OPENSSL_free(der);
  X509_free(cert);
  EXPECT_EQ(digest, leaf.spki_sha256);
  EXPECT_EQ(leaf.chain_pem, leaf.cert_pem + ca.cert_pem());
}

}  // namespace
}  // namespace qv::test
