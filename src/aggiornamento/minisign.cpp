#include "lib/testo.hpp"
#include "aggiornamento/minisign.hpp"

#include <sodium.h>

#include <vector>

#include "qv/crypto/base64.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/protocol/comune/utf8.hpp"

namespace qv::desktop {
namespace {

constexpr std::string_view kCommentoNonFidato = "untrusted comment: ";
constexpr std::string_view kCommentoFidato = "trusted comment: ";


// Standard base64, the padding optional, a tail's loose bits let through: how the key and the
// signature travel in settings and manifests.
std::optional<Bytes> decode_lenient(std::string_view testo) {
  testo = trim(testo);
  while (testo.ends_with('=')) testo.remove_suffix(1);
  return base64_decode(testo, {Base64Alphabet::Standard, false, false});
}

std::vector<std::string_view> lines(std::string_view testo) {
  std::vector<std::string_view> out;
  while (true) {
    const auto fine = testo.find('\n');
    out.push_back(testo.substr(0, fine));
    if (fine == std::string_view::npos) return out;
    testo.remove_prefix(fine + 1);
  }
}

std::string_view without_cr(std::string_view riga) { return riga.ends_with('\r') ? riga.substr(0, riga.size() - 1) : riga; }

std::optional<std::string> decoded_text(std::string_view base64) {
  auto bytes = decode_lenient(base64);
  if (!bytes) return std::nullopt;
  if (!protocol::is_utf8(*bytes)) return std::nullopt;
  return std::string(as_text(*bytes));
}

struct FirmaMinisign {
  std::array<std::uint8_t, 2> algoritmo{};
  std::array<std::uint8_t, 8> id{};
  Sig64 firma{};
  std::string commento_fidato;
  Sig64 firma_globale{};
};

std::optional<FirmaMinisign> read_signature(std::string_view base64) {
  const auto testo = decoded_text(base64);
  if (!testo) return std::nullopt;
  const auto righe = lines(*testo);
  if (righe.size() < 4 || !righe[0].starts_with(kCommentoNonFidato)) return std::nullopt;
  const auto firma = decode_lenient(without_cr(righe[1]));
  const auto commento = without_cr(righe[2]);
  const auto globale = decode_lenient(without_cr(righe[3]));
  if (!firma || !globale || !commento.starts_with(kCommentoFidato)) return std::nullopt;
  FirmaMinisign out;
  ByteReader r(*firma);
  auto algoritmo = r.array<2>();
  auto id = r.array<8>();
  auto sig = r.array<64>();
  ByteReader g(*globale);
  auto sig_globale = g.array<64>();
  if (!algoritmo || !id || !sig || !r.at_end() || !sig_globale || !g.at_end()) return std::nullopt;
  out.algoritmo = *algoritmo;
  out.id = *id;
  out.firma = *sig;
  out.commento_fidato = std::string(commento.substr(kCommentoFidato.size()));
  out.firma_globale = *sig_globale;
  return out;
}

bool ed25519_ok(const Key32& chiave, ByteView messaggio, const Sig64& firma) {
  return crypto_sign_verify_detached(firma.data(), messaggio.data(), messaggio.size(), chiave.data()) == 0;
}

}  // namespace

std::expected<ChiaveMinisign, std::string> read_minisign_key(std::string_view base64_del_file) {
  const std::string illeggibile = "chiave pubblica illeggibile";
  const auto testo = decoded_text(base64_del_file);
  if (!testo) return std::unexpected(illeggibile);
  const auto righe = lines(*testo);
  if (righe.size() < 2 || !righe[0].starts_with(kCommentoNonFidato)) return std::unexpected(illeggibile);
  const auto chiave = decode_lenient(without_cr(righe[1]));
  if (!chiave) return std::unexpected(illeggibile);
  ByteReader r(*chiave);
  const auto algoritmo = r.array<2>();
  const auto id = r.array<8>();
  const auto punto = r.array<32>();
  if (!algoritmo || !id || !punto || !r.at_end() || as_text(*algoritmo) != "Ed") return std::unexpected(illeggibile);
  return ChiaveMinisign{*id, *punto};
}

std::expected<void, std::string> verify_minisign(const ChiaveMinisign& chiave, ByteView file,
                                                 std::string_view base64_della_firma) {
  const auto firma = read_signature(base64_della_firma);
  if (!firma) return std::unexpected("firma illeggibile");
  const auto algoritmo = as_text(firma->algoritmo);
  if (algoritmo != "Ed" && algoritmo != "ED") return std::unexpected("firma di un algoritmo sconosciuto");
  if (firma->id != chiave.id) return std::unexpected("firma di un'altra chiave");
  if (sodium_init() < 0) return std::unexpected("libsodium non parte");
  bool valida = false;
  if (algoritmo == "Ed") {
    valida = ed25519_ok(chiave.chiave, file, firma->firma);
  } else {
    Digest64 impronta{};
    crypto_generichash(impronta.data(), impronta.size(), file.data(), file.size(), nullptr, 0);
    valida = ed25519_ok(chiave.chiave, impronta, firma->firma);
  }
  if (!valida) return std::unexpected("firma non valida");
  Bytes globale(firma->firma.begin(), firma->firma.end());
  const auto commento = as_bytes(firma->commento_fidato);
  globale.insert(globale.end(), commento.begin(), commento.end());
  if (!ed25519_ok(chiave.chiave, globale, firma->firma_globale)) return std::unexpected("commento fidato non valido");
  return {};
}

std::optional<std::string> signed_file_name(std::string_view base64_della_firma) {
  const auto testo = decoded_text(base64_della_firma);
  if (!testo) return std::nullopt;
  for (const auto riga : lines(*testo)) {
    if (!riga.starts_with(kCommentoFidato)) continue;
    auto resto = riga.substr(kCommentoFidato.size());
    while (true) {
      const auto tab = resto.find('\t');
      const auto parte = resto.substr(0, tab);
      if (parte.starts_with("file:")) return std::string(parte.substr(5));
      if (tab == std::string_view::npos) return std::nullopt;
      resto.remove_prefix(tab + 1);
    }
  }
  return std::nullopt;
}

}  // namespace qv::desktop
