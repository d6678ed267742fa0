#pragma once
// The user's data protection: sealing bytes so that only this user on this PC opens them.

#include <expected>
#include <filesystem>
#include <string>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"
#include "sistema/riparo.hpp"

namespace qv::desktop {

class Dpapi {
 public:
  virtual ~Dpapi() = default;
  // Failures: "CryptProtectData: {error}" or "dati troppo lunghi per DPAPI".
  [[nodiscard]] virtual std::expected<Bytes, std::string> proteggi(ByteView chiaro) = 0;
  // Failures: "CryptUnprotectData: {error}" or "dati troppo lunghi per DPAPI".
  [[nodiscard]] virtual std::expected<SecretBytes, std::string> svela(ByteView blob) = 0;
  // What keeps this blob, Ignoto when it is no blob of this protection; and what a blob
  // made now gets.
  virtual Riparo riparo_del_blob(ByteView blob) = 0;
  virtual Riparo riparo_nuovo() = 0;
};

// Our stand-in: ChaCha20-Poly1305 under a per-user key kept in a file only the user reads,
// made on first use at its row below the data folder. It protects against other accounts of the
// PC, not against the user.
class DpapiSostituto final : public Dpapi {
 public:
  struct Guasti {
    bool proteggi_fallisce = false;
    bool svela_fallisce = false;
  };

  explicit DpapiSostituto(std::filesystem::path dati);

  Guasti& guasti() { return guasti_; }

  [[nodiscard]] std::expected<Bytes, std::string> proteggi(ByteView chiaro) override;
  [[nodiscard]] std::expected<SecretBytes, std::string> svela(ByteView blob) override;
  Riparo riparo_del_blob(ByteView blob) override;
  Riparo riparo_nuovo() override { return Riparo::Sostituto; }

 private:
  [[nodiscard]] std::expected<SecretKey32, std::string> chiave_utente(bool crea) const;

  std::filesystem::path dati_;
  Guasti guasti_;
};

}  // namespace qv::desktop
