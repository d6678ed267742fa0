/*
 * Makes a self-signed root when a TestCa is built, then signs leaves with the root's key on
 * request. Root and leaves share make_cert, which returns an unsigned certificate; the caller adds
 * what is still missing and signs last, because the signature covers every extension. OpenSSL
 * objects that outlive a helper are held in owning pointers, and results leave as plain strings
 * and bytes.
 */
#include "qv/test/test_ca.hpp"

#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace qv::test {
namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test CA: ") + what);
}

struct KeyFree { void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); } };
struct CertFree { void operator()(X509* c) const { X509_free(c); } };
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// A kind the switch does not handle leaves the pointer null and throws like a failed generation.
Key make_key(KeyKind kind) {
  EVP_PKEY* key = nullptr;
  switch (kind) {
    case KeyKind::EcdsaP256: key = EVP_EC_gen("P-256"); break;
    case KeyKind::Ed25519: key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"); break;
    case KeyKind::Rsa2048: key = EVP_RSA_gen(2048); break;
  }
  check(key != nullptr, "key generation");
  return Key(key);
}

// Ed25519 signs without a separate digest.
const EVP_MD* digest_for(EVP_PKEY* signer) {
  // The choice follows the signing key, not the certified one: an Ed25519 leaf under a P-256 root
  // is still signed with SHA-256.
  return EVP_PKEY_get_id(signer) == EVP_PKEY_ED25519 ? nullptr : EVP_sha256();
}

// The context gives OpenSSL the two certificates that values such as "hash" and "keyid:always" are
// worked out from. X509_add_ext stores a copy, so ext is freed in either case, and before the
// check that may throw.
void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr, "extension");
  const bool added = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  check(added, "adding an extension");
}

// A null issuer means self-signed: the certificate acts as its own signer. The order matters: the
// key must be set before its identifier is hashed, and the subject before it is copied as the
// issuer. from and until are offsets from now, so -7200 and -3600 give a window that closed an
// hour ago.
Cert make_cert(EVP_PKEY* subject_key, const std::string& common_name, X509* issuer,
               std::chrono::seconds from, std::chrono::seconds until, long serial) {
  Cert cert(X509_new());
  check(cert != nullptr, "certificate");
  // Versions count from zero: 2 is X.509 v3, which extensions need.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), static_cast<long>(from.count()));
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(until.count()));
  check(X509_set_pubkey(cert.get(), subject_key) == 1, "public key");
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1,
                             -1, 0);
  X509* signer = issuer != nullptr ? issuer : cert.get();
  check(X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) == 1, "issuer");
  add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (issuer == nullptr) {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    // Copied from the issuer's subject key identifier, which the root therefore has to carry. It
    // tells apart roots of the same name.
    add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
  }
  return cert;
}

std::string pem_of(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  check(bio != nullptr && PEM_write_bio_X509(bio, cert) == 1, "certificate PEM");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  // data points into the BIO's own memory, so it is copied out before the BIO is freed.
  std::string pem(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return pem;
}

// With no cipher and no password the key is written as unencrypted PKCS#8.
std::string pem_of(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  check(bio != nullptr &&
            PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "key PEM");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return pem;
}

std::array<std::uint8_t, 32> spki_sha256_of(EVP_PKEY* key) {
  unsigned char* der = nullptr;
  const int size = i2d_PUBKEY(key, &der);
  check(size > 0, "SubjectPublicKeyInfo");
  std::array<std::uint8_t, 32> digest{};
  SHA256(der, static_cast<std::size_t>(size), digest.data());
  OPENSSL_free(der);
  return digest;
}

std::string alt_names(const LeafRequest& request) {
  std::string names;
  for (const auto& dns : request.dns_names) names += (names.empty() ? "DNS:" : ",DNS:") + dns;
  for (const auto& ip : request.ip_addresses) names += (names.empty() ? "IP:" : ",IP:") + ip;
  return names;
}

}  // namespace

struct TestCa::Impl {
  Key key;
  Cert cert;
  std::string pem;
  // The root has serial 1, so leaves start at 2. issue is const yet advances this plain counter,
  // so calls on one TestCa must not overlap.
  mutable long next_serial = 2;
};

TestCa::TestCa(const std::string& common_name, KeyKind key) : impl_(std::make_unique<Impl>()) {
  impl_->key = make_key(key);
  impl_->cert = make_cert(impl_->key.get(), common_name, nullptr,
                          std::chrono::hours(-24), std::chrono::hours(24 * 365), 1);
  check(X509_sign(impl_->cert.get(), impl_->key.get(), digest_for(impl_->key.get())) > 0,
        "signing the root");
  impl_->pem = pem_of(impl_->cert.get());
}

// Defaulted here because unique_ptr needs the complete Impl to destroy it. A moved-from TestCa
// holds no Impl and may only be destroyed or assigned to.
TestCa::~TestCa() = default;
TestCa::TestCa(TestCa&&) noexcept = default;
TestCa& TestCa::operator=(TestCa&&) noexcept = default;

const std::string& TestCa::cert_pem() const { return impl_->pem; }

IssuedCert TestCa::issue(const LeafRequest& request) const {
  Key key = make_key(request.key);
  // The first DNS name, else the first address, else "leaf".
  const std::string common_name = !request.dns_names.empty()   ? request.dns_names.front()
                                  : !request.ip_addresses.empty() ? request.ip_addresses.front()
                                                               : "leaf";
  Cert cert = make_cert(key.get(), common_name, impl_->cert.get(),
                        request.valid_from, request.valid_until, impl_->next_serial++);
  if (const std::string names = alt_names(request); !names.empty())
    add_extension(cert.get(), impl_->cert.get(), NID_subject_alt_name, names);
  check(X509_sign(cert.get(), impl_->key.get(), digest_for(impl_->key.get())) > 0,
        "signing a leaf");
  IssuedCert issued;
  issued.cert_pem = pem_of(cert.get());
  issued.chain_pem = issued.cert_pem + impl_->pem;
  issued.key_pem = pem_of(key.get());
  issued.spki_sha256 = spki_sha256_of(key.get());
  return issued;
}

// Keeps the order of the text: a chain_pem gives the leaf, then the root. Reading stops at the
// first null, which is the end of the text or a certificate that does not parse; with none found
// the result is empty.
std::vector<std::vector<std::uint8_t>> der_of_pem(const std::string& pem) {
  std::vector<std::vector<std::uint8_t>> out;
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  while (X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    // Null on each turn, so that i2d_X509 allocates a buffer of the right size.
    unsigned char* buf = nullptr;
    int len = i2d_X509(x, &buf);
    out.emplace_back(buf, buf + len);
    OPENSSL_free(buf);
    X509_free(x);
  }
  BIO_free(bio);
  return out;
}

}  // namespace qv::test
