#pragma once
// The user's data protection: sealing bytes so that only this user on this PC opens them.

#include <expected>
#include <filesystem>
#include <string>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"

namespace qv::desktop {

class Dpapi {
 public:
  virtual ~Dpapi() = default;
  // Failures: "CryptProtectData: {error}" or "dati troppo lunghi per DPAPI".
  [[nodiscard]] virtual std::expected<Bytes, std::string> proteggi(ByteView chiaro) = 0;
  // Failures: "CryptUnprotectData: {error}" or "dati troppo lunghi per DPAPI".
  [[nodiscard]] virtual std::expected<SecretBytes, std::string> svela(ByteView blob) = 0;
};

// Our stand-in: ChaCha20-Poly1305 under a per-user key kept in a file only the user reads,
// made on first use. It protects against other accounts of the PC, not against the user.
class DpapiSostituto final : public Dpapi {
 public:
  struct Guasti {
    bool proteggi_fallisce = false;
    bool svela_fallisce = false;
  };

  explicit DpapiSostituto(std::filesystem::path file_della_chiave);

  Guasti& guasti() { return guasti_; }

  [[nodiscard]] std::expected<Bytes, std::string> proteggi(ByteView chiaro) override;
  [[nodiscard]] std::expected<SecretBytes, std::string> svela(ByteView blob) override;

 private:
  [[nodiscard]] std::expected<SecretKey32, std::string> chiave_utente(bool crea) const;

  std::filesystem::path file_;
  Guasti guasti_;
};

}  // namespace qv::desktop
