/*
 * Stands in for a TPM key provider with RSA keys kept as PEM files, worked by OpenSSL. An
 * operation on a key first opens the provider, which also prepares the private folder, then checks
 * that the key's file is there, and only then loads and uses it. A key has a second file with its
 * export policy, written before the key and removed after it. The injected faults are tested on
 * the same paths as real failures, so callers see the same texts for both.
 */
#include "lib/nomi_della_cartella.hpp"
#include "sistema/tpm.hpp"

#include <algorithm>
#include <memory>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "lib/file_della_cartella.hpp"
#include "sistema/file_privato.hpp"

namespace qv::desktop {
namespace {

// The provider's statuses that the stand-in reports.
constexpr std::uint32_t kBadData = 0x80090005;
constexpr std::uint32_t kExists = 0x8009000F;
constexpr std::uint32_t kPerm = 0x80090010;
constexpr std::uint32_t kFail = 0x80090020;
constexpr std::uint32_t kDeviceNotReady = 0x80090030;
constexpr std::uint32_t kAllowExport = 0x1;
constexpr std::string_view kEstensionePem = ".pem";

std::string file_pem(std::string_view nome) { return std::string(nome) + std::string(kEstensionePem); }
// Its extension differs from the key's, so elenca_chiavi, which lists by ".pem", does not take
// policies for keys.
std::string file_politica(std::string_view nome) { return std::string(nome) + ".politica"; }

// For example, "NCryptEnumKeys" with kFail gives "NCryptEnumKeys: 0x80090020".
std::string stato(std::string_view chiamata, std::uint32_t codice) { return fmt::format("{}: 0x{:08X}", chiamata, codice); }

using Pkey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Ctx = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

// Sets up both directions, so that padding, digest and mask digest cannot drift apart; a
// difference would make decryption fail. Returns an empty pointer when any step fails, which
// callers must check. With a 2048-bit key and SHA-256, OAEP takes at most 256 - 2*32 - 2 = 190
// bytes of plaintext.
Ctx oaep(EVP_PKEY* chiave, bool per_cifrare) {
  Ctx ctx(EVP_PKEY_CTX_new(chiave, nullptr), EVP_PKEY_CTX_free);
  if (!ctx) return ctx;
  int pronto = per_cifrare ? EVP_PKEY_encrypt_init(ctx.get()) : EVP_PKEY_decrypt_init(ctx.get());
  if (pronto <= 0 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) <= 0 ||
      EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256()) <= 0) {
    ctx.reset();
  }
  return ctx;
}

}  // namespace

TpmSostituto::TpmSostituto(std::filesystem::path dati) : dati_(std::move(dati)) {}

std::expected<void, std::string> TpmSostituto::apri_fornitore() const {
  if (guasti_.assente || !crea_cartella_privata(dati_, kChiaveTpmSostituta)) {
    return std::unexpected(stato("NCryptOpenStorageProvider(Microsoft Platform Crypto Provider)", kDeviceNotReady));
  }
  return {};
}

// The provider comes first, so an absent one is reported as such even when the key's file is
// missing too.
std::expected<void, std::string> TpmSostituto::apri_chiave(std::string_view nome) const {
  if (auto aperto = apri_fornitore(); !aperto) return std::unexpected(aperto.error());
  if (!has_entry(dati_, kChiaveTpmSostituta, file_pem(nome))) {
    return std::unexpected(fmt::format("la chiave {} non c'e' nel TPM (NTE_BAD_KEYSET)", nome));
  }
  return {};
}

bool TpmSostituto::disponibile() { return apri_fornitore().has_value(); }

// Looks only in the folder, without opening the provider, so the `assente` fault does not change
// its answer.
bool TpmSostituto::ha_chiave(std::string_view nome) { return has_entry(dati_, kChiaveTpmSostituta, file_pem(nome)); }

std::expected<std::vector<std::string>, std::string> TpmSostituto::elenca_chiavi() {
  if (auto aperto = apri_fornitore(); !aperto) return std::unexpected(aperto.error());
  if (guasti_.elenco_fallisce) return std::unexpected(stato("NCryptEnumKeys", kFail));
  auto nomi = key_names(dati_, kChiaveTpmSostituta, kEstensionePem);
  if (!nomi) return std::unexpected(stato("NCryptEnumKeys", kFail));
  return nomi;
}

std::expected<void, std::string> TpmSostituto::crea_chiave(std::string_view nome) {
  if (auto aperto = apri_fornitore(); !aperto) return std::unexpected(aperto.error());
  // An existing key is refused rather than replaced, since what was encrypted with it could no
  // longer be decrypted.
  if (ha_chiave(nome)) return std::unexpected(stato(fmt::format("NCryptCreatePersistedKey({})", nome), kExists));
  Pkey chiave(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<std::size_t>(2048)), EVP_PKEY_free);
  // The private key is written out in clear PEM, so its buffer comes from OpenSSL's secure memory,
  // where a secure heap has been set up.
  Bio pem(BIO_new(BIO_s_secmem()), BIO_free);
  if (!chiave || !pem || PEM_write_bio_PrivateKey(pem.get(), chiave.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return std::unexpected(stato(fmt::format("NCryptFinalizeKey({})", nome), kFail));
  }
  // The BIO still owns these bytes; they are valid only while `pem` lives.
  char* dati = nullptr;
  auto n = BIO_get_mem_data(pem.get(), &dati);
  // The policy goes first, so that a key never stands without the policy it was made with.
  auto politica = fmt::format("{}", guasti_.chiavi_esportabili ? kAllowExport : 0u);
  (void)remove_in_row(dati_, kChiaveTpmSostituta, file_politica(nome));
  // The || stops at the first failure, so no key is written when its policy could not be. If only
  // the key fails, the policy stays behind alone, which is why an old one is removed before this.
  if (!crea_file_privato(dati_, kChiaveTpmSostituta, file_politica(nome), as_bytes(politica)) ||
      !crea_file_privato(dati_, kChiaveTpmSostituta, file_pem(nome),
                         ByteView(reinterpret_cast<const std::uint8_t*>(dati), static_cast<std::size_t>(n)))) {
    return std::unexpected(stato(fmt::format("NCryptFinalizeKey({})", nome), kFail));
  }
  return {};
}

std::expected<std::uint32_t, std::string> TpmSostituto::politica_di_esportazione(std::string_view nome) {
  if (auto aperta = apri_chiave(nome); !aperta) return std::unexpected(aperta.error());
  auto letto = leggi_file_privato(dati_, kChiaveTpmSostituta, file_politica(nome));
  if (!letto || !*letto) return std::unexpected(stato("NCryptGetProperty", kFail));
  // Reads the decimal text that crea_chiave writes: "1" gives 0 * 10 + 1 = 1, export allowed, and
  // "0" gives 0. A byte that is not a digit makes the whole file bad data.
  std::uint32_t politica = 0;
  for (auto c : **letto) {
    if (c < '0' || c > '9') return std::unexpected(stato("NCryptGetProperty", kBadData));
    politica = politica * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return politica;
}

namespace {

// A key file that does not read is named as such, not by the provider's bare status.
std::expected<Pkey, std::string> carica(const std::filesystem::path& dati, std::string_view nome, std::string_view chiamata) {
  auto pem = leggi_file_privato(dati, kChiaveTpmSostituta, file_pem(nome));
  // Three failures are told apart: a file that cannot be read passes its own error on, a missing
  // one gives the call's status, and one that does not parse is named in the text.
  if (!pem) return std::unexpected(pem.error());
  if (!*pem) return std::unexpected(stato(chiamata, kFail));
  Bio bio(BIO_new_mem_buf((*pem)->data(), static_cast<int>((*pem)->size())), BIO_free);
  Pkey chiave(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr, EVP_PKEY_free);
  if (!chiave) {
    return std::unexpected(fmt::format("il file della chiave {} del sostituto del TPM e' guasto ({}; {})", nome,
                                       file_pem(nome), stato(chiamata, kBadData)));
  }
  return chiave;
}

}  // namespace

std::expected<Bytes, std::string> TpmSostituto::cifra(std::string_view nome, ByteView chiaro) {
  if (auto aperta = apri_chiave(nome); !aperta) return std::unexpected(aperta.error());
  auto chiave = carica(dati_, nome, "NCryptEncrypt");
  if (!chiave) return std::unexpected(chiave.error());
  auto ctx = oaep(chiave->get(), true);
  std::size_t misura = 0;
  // With a null output OpenSSL only reports the size needed, 256 bytes for a 2048-bit key. The
  // second call encrypts and sets the length really written.
  if (!ctx || EVP_PKEY_encrypt(ctx.get(), nullptr, &misura, chiaro.data(), chiaro.size()) <= 0) {
    return std::unexpected(stato("NCryptEncrypt (misura)", kBadData));
  }
  Bytes out(misura);
  if (EVP_PKEY_encrypt(ctx.get(), out.data(), &misura, chiaro.data(), chiaro.size()) <= 0) {
    return std::unexpected(stato("NCryptEncrypt", kBadData));
  }
  out.resize(misura);
  return out;
}

std::expected<SecretBytes, std::string> TpmSostituto::decifra(std::string_view nome, ByteView cifrato) {
  if (auto aperta = apri_chiave(nome); !aperta) return std::unexpected(aperta.error());
  auto chiamata = fmt::format("NCryptDecrypt({})", nome);
  auto chiave = carica(dati_, nome, chiamata);
  if (!chiave) return std::unexpected(chiave.error());
  auto ctx = oaep(chiave->get(), false);
  // The plaintext is shorter than the ciphertext, so this is room enough. `misura` goes in as the
  // capacity and comes out as the real length: a 32-byte secret in a 256-byte ciphertext leaves 32
  // after the resize.
  SecretBytes out(cifrato.size());
  std::size_t misura = out.size();
  if (!ctx || EVP_PKEY_decrypt(ctx.get(), out.data(), &misura, cifrato.data(), cifrato.size()) <= 0) {
    return std::unexpected(fmt::format("il cifrato non si svolge con la chiave {} del sostituto del TPM: e' guasto ({})",
                                       nome, stato(chiamata, kBadData)));
  }
  out.resize(misura);
  // The fault flips the lowest bit of the first byte, 0x41 to 0x40, and still reports success, so
  // only a caller that compares the result can notice.
  if (guasti_.svolge_altro && !out.empty()) out[0] ^= 0x01;
  return out;
}

std::expected<void, std::string> TpmSostituto::cancella_chiave(std::string_view nome) {
  if (auto aperta = apri_chiave(nome); !aperta) return std::unexpected(aperta.error());
  // The key goes before its policy, so a failure here leaves the pair whole. A policy that then
  // fails to go is ignored, as crea_chiave clears it before writing a new one.
  if (guasti_.cancellazione_fallisce || !remove_in_row(dati_, kChiaveTpmSostituta, file_pem(nome))) {
    return std::unexpected(stato(fmt::format("NCryptDeleteKey({})", nome), kPerm));
  }
  (void)remove_in_row(dati_, kChiaveTpmSostituta, file_politica(nome));
  return {};
}

}  // namespace qv::desktop
