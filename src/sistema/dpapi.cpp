/*
 * Seals and opens short secrets under a key kept in a file below the data folder. Both directions
 * fetch that key through chiave_utente() at each call, but only sealing may create it. A blob is a
 * 12-byte nonce followed by the sealed bytes, and svela() must read it with the layout and label
 * proteggi() used. Failures carry the name of the matching Windows call.
 */
#include "lib/nomi_della_cartella.hpp"
#include "sistema/dpapi.hpp"

#include <limits>

#include <fmt/format.h>

#include "qv/crypto/aead.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/crypto/random.hpp"
#include "sistema/file_privato.hpp"

namespace qv::desktop {
namespace {

// The store key's own label, the same in both directions.
constexpr std::string_view kEtichetta = "Morvane: la chiave del magazzino di questo PC";
// Blobs open only under the label that sealed them, so changing it would lose the earlier ones.
// This stops an edit that alters its length.
static_assert(kEtichetta.size() == 45);
constexpr std::uint64_t kLimiteDpapi = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t kNonceDpapi = 12;
constexpr std::size_t kEtichettaAead = 16;
// The stand-in seals store keys only: anything much longer is not its blob.
constexpr std::size_t kChiaroDpapiMassimo = 64;

}  // namespace

DpapiSostituto::DpapiSostituto(std::filesystem::path dati) : dati_(std::move(dati)) {}

// Gives the key, making it when `crea` is true and the file is missing. Opening passes false,
// since a new key could not open a blob sealed earlier.
std::expected<SecretKey32, std::string> DpapiSostituto::chiave_utente(bool crea) const {
  const auto& voce = kChiaveDpapiSostituta;
  // A key made here is made in the folders of its row: a link where one of them belongs goes first.
  if (crea) {
    if (auto cartella = crea_cartella_privata(dati_, voce); !cartella) return std::unexpected(cartella.error());
  }
  auto letta = leggi_file_privato(dati_, voce, voce.nome);
  if (!letta) return std::unexpected(letta.error());
  if (!*letta) {
    // The folder's own key is gone, or the blob came from another folder: say which file,
    // never the machine's path.
    if (!crea) {
      return std::unexpected(
          fmt::format("la chiave del sostituto ({}) non c'e': il blob viene da un'altra cartella o da un altro PC", voce.nome));
    }
    SecretKey32 nuova;
    system_random().fill(nuova.mut());
    // The key is stored before it is returned, so nothing is sealed under a key that was not kept.
    // If the file has appeared meanwhile the creation fails and that key stays.
    if (auto scritta = crea_file_privato(dati_, voce, voce.nome, nuova.view()); !scritta) return std::unexpected(scritta.error());
    return nuova;
  }
  // The fixed 32-byte span below relies on this check.
  if ((*letta)->size() != SecretKey32::size()) {
    return std::unexpected(fmt::format("la chiave del sostituto ({}) e' guasta", voce.nome));
  }
  return SecretKey32(std::span<const std::uint8_t, 32>((*letta)->data(), 32));
}

Riparo DpapiSostituto::riparo_del_blob(ByteView blob) {
  // Judged by length alone, without opening it: 12 + 16 = 28 bytes at least, 28 + 64 = 92 at most.
  // A sealed 32-byte key takes 60.
  const bool suo = blob.size() >= kNonceDpapi + kEtichettaAead && blob.size() <= kNonceDpapi + kEtichettaAead + kChiaroDpapiMassimo;
  return suo ? Riparo::Sostituto : Riparo::Ignoto;
}

std::expected<Bytes, std::string> DpapiSostituto::proteggi(ByteView chiaro) {
  if (chiaro.size() >= kLimiteDpapi) return std::unexpected("dati troppo lunghi per DPAPI");
  if (guasti_.proteggi_fallisce) return std::unexpected("CryptProtectData: Accesso negato.");
  auto chiave = chiave_utente(true);
  if (!chiave) return std::unexpected("CryptProtectData: " + chiave.error());
  // A fresh nonce for each seal: the key stays the same, and repeating a nonce under it would
  // break the cipher's protection.
  auto nonce = system_random().array<12>();
  ByteWriter out;
  out.bytes(nonce).bytes(crypto::aead_seal(chiave->expose(), nonce, as_bytes(kEtichetta), chiaro));
  return out.finish();
}

std::expected<SecretBytes, std::string> DpapiSostituto::svela(ByteView blob) {
  if (blob.size() >= kLimiteDpapi) return std::unexpected("dati troppo lunghi per DPAPI");
  if (guasti_.svela_fallisce) return std::unexpected("CryptUnprotectData: Accesso negato.");
  auto chiave = chiave_utente(false);
  if (!chiave) return std::unexpected("CryptUnprotectData: " + chiave.error());
  ByteReader in(blob);
  auto nonce = in.array<kNonceDpapi>();
  // A blob too short to hold a nonce becomes a decryption failure too, so one message covers both
  // cases.
  auto chiaro = nonce ? crypto::aead_open(chiave->expose(), *nonce, as_bytes(kEtichetta), in.rest())
                      : std::expected<Bytes, crypto::CryptoError>(std::unexpected(crypto::CryptoError::decryption_failed()));
  if (!chiaro) return std::unexpected("CryptUnprotectData: il blob non si apre con la chiave del sostituto: e' guasto o di un altro PC");
  SecretBytes out(chiaro->begin(), chiaro->end());
  // The opened bytes now live in `out`; the plain buffer is wiped before it is released.
  secure_wipe(chiaro->data(), chiaro->size());
  return out;
}

}  // namespace qv::desktop
