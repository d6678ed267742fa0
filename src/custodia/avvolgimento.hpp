#pragma once
// Wrapping the store key under the TPM or DPAPI, and unwrapping it again.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "nucleo/nucleo.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"

namespace qv::desktop {

// An unwrapped store key and how it is held; wiped when dropped.
struct ChiaveDelMagazzino {
  SecretKey32 chiave;
  Custodia custodia = Custodia::Ignota;
  Riparo riparo = Riparo::Ignoto;
};

// Turns a finished inner envelope into the file's final bytes.
using PassoEsterno = std::function<std::expected<Bytes, std::string>(Bytes)>;

PassoEsterno leave_unchanged();
// Sealed under the passphrase with a fresh random salt.
PassoEsterno finish_with_passphrase(SecretString passphrase, RandomSource& random);
PassoEsterno finish_with_passphrase_if_any(std::optional<SecretString> passphrase, RandomSource& random);

bool tpm_available(Tpm& tpm);
[[nodiscard]] std::expected<std::vector<std::string>, std::string> tpm_list_store_keys(Tpm& tpm);
[[nodiscard]] std::expected<Bytes, std::string> tpm_create_and_wrap(Tpm& tpm, std::string_view nome, const SecretKey32& chiave);
[[nodiscard]] std::expected<SecretBytes, std::string> tpm_unwrap(Tpm& tpm, std::string_view nome, ByteView cifrato);
Fatto tpm_delete_store_key(Tpm& tpm, std::string_view nome);

// Writes a new `chiave.avvolta` under a new TPM key and gives the key's name.
[[nodiscard]] std::expected<std::string, std::string> wrap_store_key_in_tpm(Nucleo& nucleo, const SecretKey32& chiave,
                                                              std::uint8_t origine, const PassoEsterno& passo);
[[nodiscard]] std::expected<ChiaveDelMagazzino, std::string> unwrap_inner_involucro(Nucleo& nucleo, ByteView involucro,
                                                                      const PassoEsterno& passo);
// True when no store key but the one kept remains.
bool delete_other_store_keys(Nucleo& nucleo, std::string_view da_tenere);

}  // namespace qv::desktop
