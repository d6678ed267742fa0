#pragma once
// A connection's own DTLS certificate: self-signed on a fresh P-256 key, made for one connection
// and for no other, so that nobody on the path can tell two connections of one device apart by it.

#include <expected>
#include <memory>
#include <string>

#include "qv/crypto/secret.hpp"

namespace qv::canale {

class Certificato {
 public:
  static std::expected<std::shared_ptr<Certificato>, std::string> generate();
  ~Certificato();
  Certificato(const Certificato&) = delete;
  Certificato& operator=(const Certificato&) = delete;

  // Its sha-256 fingerprint as descriptions carry it ("AB:CD:...").
  const std::string& impronta() const { return impronta_; }
  // The certificate and then its private key, both in PEM, for a DTLS stack that takes them so;
  // why not, when they could not be written.
  std::expected<SecretString, std::string> pem() const;

  struct Dati;
  const Dati& dati() const { return *dati_; }

 private:
  Certificato() = default;
  std::unique_ptr<Dati> dati_;
  std::string impronta_;
};

}  // namespace qv::canale
