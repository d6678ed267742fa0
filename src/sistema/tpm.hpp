#pragma once
// The PC's TPM as the key storage provider offers it: persisted RSA-2048 keys, OAEP with
// SHA-256. Failures are texts "{call}: 0x{status}" as the provider's calls report them.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"
#include "sistema/riparo.hpp"

namespace qv::desktop {

class Tpm {
 public:
  virtual ~Tpm() = default;

  // The provider opens and reports a platform type.
  virtual bool disponibile() = 0;
  [[nodiscard]] virtual std::expected<std::vector<std::string>, std::string> elenca_chiavi() = 0;
  // Creates, sizes to 2048 bits and finalizes a persisted key.
  [[nodiscard]] virtual std::expected<void, std::string> crea_chiave(std::string_view nome) = 0;
  [[nodiscard]] virtual std::expected<std::uint32_t, std::string> politica_di_esportazione(std::string_view nome) = 0;
  [[nodiscard]] virtual std::expected<Bytes, std::string> cifra(std::string_view nome, ByteView chiaro) = 0;
  [[nodiscard]] virtual std::expected<SecretBytes, std::string> decifra(std::string_view nome, ByteView cifrato) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> cancella_chiave(std::string_view nome) = 0;
  virtual bool ha_chiave(std::string_view nome) = 0;
  // What keeps the named key, and a key made now, on this PC.
  virtual Riparo riparo_della_chiave(std::string_view nome) = 0;
  virtual Riparo riparo_nuovo() = 0;
};

// Our stand-in on a PC without a TPM we may use: each key is an RSA-2048 private key in a
// file of a folder that only the user can read, at its row below the data folder, with its
// export policy beside it. It keeps no secret from the user's own account, which is all it can
// honestly do.
class TpmSostituto final : public Tpm {
 public:
  // Faults that a real provider can show, for the callers' fallbacks.
  struct Guasti {
    bool assente = false;              // no TPM: the provider does not open
    bool chiavi_esportabili = false;   // new keys carry an export policy that allows export
    bool svolge_altro = false;         // decryption gives other bytes than were encrypted
    bool elenco_fallisce = false;
    bool cancellazione_fallisce = false;
  };

  explicit TpmSostituto(std::filesystem::path dati);

  Guasti& guasti() { return guasti_; }

  bool disponibile() override;
  [[nodiscard]] std::expected<std::vector<std::string>, std::string> elenca_chiavi() override;
  [[nodiscard]] std::expected<void, std::string> crea_chiave(std::string_view nome) override;
  [[nodiscard]] std::expected<std::uint32_t, std::string> politica_di_esportazione(std::string_view nome) override;
  [[nodiscard]] std::expected<Bytes, std::string> cifra(std::string_view nome, ByteView chiaro) override;
  [[nodiscard]] std::expected<SecretBytes, std::string> decifra(std::string_view nome, ByteView cifrato) override;
  [[nodiscard]] std::expected<void, std::string> cancella_chiave(std::string_view nome) override;
  bool ha_chiave(std::string_view nome) override;
  Riparo riparo_della_chiave(std::string_view) override { return Riparo::Sostituto; }
  Riparo riparo_nuovo() override { return Riparo::Sostituto; }

 private:
  [[nodiscard]] std::expected<void, std::string> apri_fornitore() const;
  [[nodiscard]] std::expected<void, std::string> apri_chiave(std::string_view nome) const;

  std::filesystem::path dati_;
  Guasti guasti_;
};

}  // namespace qv::desktop
