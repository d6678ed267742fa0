#pragma once
// How this PC protects the store key: the TPM through tpm2-tss where one answers, else the
// session's Secret Service, and our stand-ins in the data folder only where neither is.
// Keys and blobs the stand-ins made before stay readable, so an existing folder still opens.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "sistema/dpapi.hpp"
#include "sistema/tpm.hpp"

namespace qv::desktop {

// The TPM where it answers; the stand-in's keys are still opened and deleted, never made.
class TpmDelPc final : public Tpm {
 public:
  TpmDelPc(std::shared_ptr<Tpm> vero, std::shared_ptr<Tpm> sostituto);

  bool disponibile() override;
  [[nodiscard]] std::expected<std::vector<std::string>, std::string> elenca_chiavi() override;
  [[nodiscard]] std::expected<void, std::string> crea_chiave(std::string_view nome) override;
  [[nodiscard]] std::expected<std::uint32_t, std::string> politica_di_esportazione(std::string_view nome) override;
  [[nodiscard]] std::expected<Bytes, std::string> cifra(std::string_view nome, ByteView chiaro) override;
  [[nodiscard]] std::expected<SecretBytes, std::string> decifra(std::string_view nome, ByteView cifrato) override;
  [[nodiscard]] std::expected<void, std::string> cancella_chiave(std::string_view nome) override;
  bool ha_chiave(std::string_view nome) override;
  Riparo riparo_della_chiave(std::string_view nome) override;
  Riparo riparo_nuovo() override { return Riparo::Tpm; }

 private:
  Tpm& di(std::string_view nome);

  std::shared_ptr<Tpm> vero_;
  std::shared_ptr<Tpm> sostituto_;
};

// The Secret Service when it answers, else the stand-in; each blob goes back to its maker.
class DpapiDelPc final : public Dpapi {
 public:
  DpapiDelPc(std::shared_ptr<Dpapi> portachiavi, std::shared_ptr<Dpapi> sostituto);

  [[nodiscard]] std::expected<Bytes, std::string> proteggi(ByteView chiaro) override;
  [[nodiscard]] std::expected<SecretBytes, std::string> svela(ByteView blob) override;
  Riparo riparo_del_blob(ByteView blob) override;
  Riparo riparo_nuovo() override;

 private:
  std::shared_ptr<Dpapi> portachiavi_;  // none where no Secret Service answers
  std::shared_ptr<Dpapi> sostituto_;
};

struct CustodiaDelPc {
  std::shared_ptr<Tpm> tpm;
  std::shared_ptr<Dpapi> dpapi;
};

// `tcti`: how to reach the TPM; `portachiavi`: whether to look for a Secret Service.
CustodiaDelPc custody_of_this_pc(const std::filesystem::path& cartella, const std::string& tcti, bool portachiavi);

// The TPM's address for tpm2-tss: MORVANE_TCTI when set, else the kernel's resource manager.
std::string tcti_of_this_pc();

}  // namespace qv::desktop
