#pragma once
// The TLS server-certificate verifier: a pinned name must show a delegated key, whatever the
// public authorities say of its certificate; every other host and every address goes
// through the standard web-PKI check over the system's roots.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "qv/crypto/bytes.hpp"
#include "qv/trasporto/fiducia/fiducia.hpp"

struct ssl_ctx_st;

namespace qv::trasporto {

// In the order offered to the server.
inline constexpr std::string_view kSchemiDiFirma =
    "ecdsa_secp384r1_sha384:ecdsa_secp256r1_sha256:ed25519:rsa_pss_rsae_sha512:rsa_pss_rsae_sha384:"
    "rsa_pss_rsae_sha256:rsa_pkcs1_sha512:rsa_pkcs1_sha384:rsa_pkcs1_sha256";

class Verificatore {
 public:
  // Fails with the TLS library's text when a test root cannot be added.
  [[nodiscard]] static std::expected<std::shared_ptr<const Verificatore>, std::string> build(Fiducia fiducia);
  ~Verificatore();

  const Fiducia& fiducia() const { return fiducia_; }

  // The end-entity certificate and the intermediates as DER; the time in Unix seconds.
  [[nodiscard]] std::expected<void, Guasto> check_server_certificate(ByteView certificato, std::span<const Bytes> intermedi,
                                                       std::string_view server_name, std::uint64_t adesso_s) const;

  // Makes the context check every server certificate here and offer only our signature
  // schemes, whose handshake signatures the TLS library checks for pinned names as well.
  void installa(ssl_ctx_st* ctx) const;

  std::string debug_form() const;

 private:
  struct Radici;
  Verificatore(Fiducia fiducia, std::unique_ptr<Radici> radici);

  Fiducia fiducia_;
  std::unique_ptr<Radici> normale_;
};

}  // namespace qv::trasporto
