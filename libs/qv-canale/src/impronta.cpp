/*
 * Turns a certificate, as DER or as PEM text, into its sha-256 fingerprint in colon-separated
 * upper-case hex, and compares two such texts. The PEM path decodes the block and goes through the
 * DER path, so both give the same text for one certificate.
 */
#include "qv/canale/impronta.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <memory>

#include "maiuscole.hpp"

namespace qv::canale {

std::string fingerprint_of_der(ByteView der) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(der.data(), der.size(), digest, &length, EVP_sha256(), nullptr);
  std::string out;
  for (unsigned i = 0; i < length; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, i ? ":%02X" : "%02X", digest[i]);
    // 32 digest bytes give 32 * 2 + 31 = 95 characters, starting for example 0A:FF.
    out += i ? std::string_view(hex, 3) : std::string_view(hex, 2);
  }
  return out;
}

std::optional<std::string> fingerprint_of_pem(std::string_view pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  if (!bio) return std::nullopt;
  char* nome = nullptr;
  char* intestazione = nullptr;
  unsigned char* der = nullptr;
  long length = 0;
  std::optional<std::string> out;
  // PEM_read_bio skips what comes before the first block; only a certificate's block counts.
  if (PEM_read_bio(bio.get(), &nome, &intestazione, &der, &length) == 1 && std::string_view(nome) == PEM_STRING_X509) {
    out = fingerprint_of_der(ByteView(der, static_cast<std::size_t>(length)));
  }
  // Freeing null is allowed, so these run whether or not a block was read.
  OPENSSL_free(nome);
  OPENSSL_free(intestazione);
  OPENSSL_free(der);
  return out;
}

bool same_fingerprint(std::string_view a, std::string_view b) { return equal_ignoring_case(a, b); }

}  // namespace qv::canale
