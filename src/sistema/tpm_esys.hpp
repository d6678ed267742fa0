#pragma once
// The PC's TPM 2.0 through tpm2-tss: each store key is an RSA-2048 decryption key (OAEP with
// SHA-256) made under the owner hierarchy's primary storage key. Only the key's public and
// private parts lie in a folder, and the private part is sealed to this TPM's own seed, so a
// copy of the folder does not load on another TPM.

#include <filesystem>
#include <string>

#include "sistema/tpm.hpp"

namespace qv::desktop {

class TpmEsys final : public Tpm {
 public:
  // `tcti`: how tpm2-tss reaches the TPM ("device:/dev/tpmrm0", "swtpm:host=...,port=..."); the
  // keys' files lie at their row below the data folder `dati`.
  TpmEsys(std::string tcti, std::filesystem::path dati);

  bool disponibile() override;
  [[nodiscard]] std::expected<std::vector<std::string>, std::string> elenca_chiavi() override;
  [[nodiscard]] std::expected<void, std::string> crea_chiave(std::string_view nome) override;
  [[nodiscard]] std::expected<std::uint32_t, std::string> politica_di_esportazione(std::string_view nome) override;
  [[nodiscard]] std::expected<Bytes, std::string> cifra(std::string_view nome, ByteView chiaro) override;
  [[nodiscard]] std::expected<SecretBytes, std::string> decifra(std::string_view nome, ByteView cifrato) override;
  [[nodiscard]] std::expected<void, std::string> cancella_chiave(std::string_view nome) override;
  Riparo riparo_della_chiave(std::string_view) override { return Riparo::Tpm; }
  Riparo riparo_nuovo() override { return Riparo::Tpm; }
  bool ha_chiave(std::string_view nome) override;

 private:
  std::string tcti_;
  std::filesystem::path dati_;
};

}  // namespace qv::desktop
