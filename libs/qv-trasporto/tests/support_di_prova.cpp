/*
 * Turns the certificates of a PEM text into DER, one buffer each and in order, until a read yields
 * none, so a text without certificates gives an empty list.
 */
#include "support_di_prova.hpp"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace qv::trasporto::prova {

std::vector<Bytes> der_of_pem(const std::string& pem) {
  std::vector<Bytes> out;
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  while (X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    unsigned char* buf = nullptr;
    int len = i2d_X509(x, &buf);
    out.emplace_back(buf, buf + len);
    OPENSSL_free(buf);
    X509_free(x);
  }
  BIO_free(bio);
  return out;
}

}  // namespace qv::trasporto::prova
