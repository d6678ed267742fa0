/*
 * Turns two clear hellos into one key per direction, then ties a device identity to them by
 * signature. Our hello and the peer's go into the key derivation, which also returns the
 * transcript digest that our `ciao` signs and the peer's is checked against. Nothing here keeps
 * state or touches the network: the caller carries the secret, the transcript and the roles from
 * one step to the next.
 */
#include "diretto/stretta_di_mano.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "qv/crypto/hash.hpp"
#include "qv/crypto/signature.hpp"

namespace qv::client {
namespace {

// Both ends must hold these strings byte for byte, as they enter the digests and the key
// derivation; their different texts keep the transcript, the signed digest and the two directions
// apart.
constexpr std::string_view kEtichettaTrascrizione = "morvane-vicini/1 saluti";
constexpr std::string_view kEtichettaCiao = "morvane-vicini/1 ciao";
constexpr std::string_view kVersoChiAscolta = "morvane-vicini/1 da chi chiama";
constexpr std::string_view kVersoChiChiama = "morvane-vicini/1 da chi ascolta";

ByteView view_of(std::string_view text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }

// The role byte keeps one side's signature from being echoed back as the other's, and the
// transcript ties it to this pair of hellos.
Digest32 signed_part(RuoloDiretto ruolo, const Digest32& trascrizione, const IdentitaDiretta& chi) {
  const std::uint8_t role = static_cast<std::uint8_t>(ruolo);
  const std::string address = protocol::address_to_text(chi.indirizzo);
  return crypto::sha256_of_parts(
      {view_of(kEtichettaCiao), ByteView(&role, 1), trascrizione, view_of(address), chi.dispositivo.bytes});
}

// The label goes ahead of the transcript in the HKDF info, so that one secret and one salt give a
// different key for each direction.
bool derive(const SecretKey32& dh, const Key32& salt, std::string_view label, const Digest32& trascrizione,
            SecretKey32& out) {
  Bytes info(label.begin(), label.end());
  info.insert(info.end(), trascrizione.begin(), trascrizione.end());
  return crypto::hkdf_sha256(salt, dh.view(), info, out.mut());
}

}  // namespace

Bytes encode_hello(const SalutoInChiaro& saluto) {
  Bytes out(saluto.effimera.begin(), saluto.effimera.end());
  out.insert(out.end(), saluto.casuale.begin(), saluto.casuale.end());
  return out;
}

// Bytes 0 to 31 are the ephemeral key and 32 to 63 the random part, as encode_hello lays them out;
// the size is checked first because the copies check no bounds.
std::optional<SalutoInChiaro> read_hello(ByteView bytes) {
  if (bytes.size() != kLunghezzaSaluto) return std::nullopt;
  SalutoInChiaro saluto;
  std::copy_n(bytes.begin(), 32, saluto.effimera.begin());
  std::copy_n(bytes.begin() + 32, 32, saluto.casuale.begin());
  return saluto;
}

MioSaluto make_hello(RandomSource& random) {
  MioSaluto mine;
  random.fill(mine.segreta.mut());
  mine.saluto.effimera = crypto::x25519_public(mine.segreta);
  random.fill(mine.saluto.casuale);
  return mine;
}

std::expected<ChiaviDellaStretta, protocol::PercheBasta> derive_handshake_keys(RuoloDiretto mio, const MioSaluto& mine,
                                                                               const SalutoInChiaro& altro,
                                                                               const Key32& chiave_di_chi_ascolta) {
  const auto broken = std::unexpected(protocol::PercheBasta::Protocollo);
  auto dh = crypto::x25519(mine.segreta, altro.effimera);
  if (!dh) return broken;
  const bool chiamo = mio == RuoloDiretto::Chiama;
  // Both ends must hash the hellos in the same order: with our own first, each side would get
  // another transcript and so other keys.
  const Bytes caller = encode_hello(chiamo ? mine.saluto : altro);
  const Bytes listener = encode_hello(chiamo ? altro : mine.saluto);
  ChiaviDellaStretta keys;
  keys.trascrizione = crypto::sha256_of_parts({view_of(kEtichettaTrascrizione), caller, listener});
  SecretKey32 to_listener;
  SecretKey32 to_caller;
  if (!derive(*dh, chiave_di_chi_ascolta, kVersoChiAscolta, keys.trascrizione, to_listener) ||
      !derive(*dh, chiave_di_chi_ascolta, kVersoChiChiama, keys.trascrizione, to_caller)) {
    return broken;
  }
  keys.invio = chiamo ? to_listener : to_caller;
  keys.lettura = chiamo ? to_caller : to_listener;
  return keys;
}

protocol::FrameDiretto::Ciao make_ciao(RuoloDiretto mio, const Digest32& trascrizione, const IdentitaDiretta& io,
                                       const crypto::SigningSeed& chiave_di_identita, std::uint32_t in_volo) {
  const Digest32 part = signed_part(mio, trascrizione, io);
  return {kVersioneDiretta, {}, in_volo, io.indirizzo, io.dispositivo, crypto::ed25519_sign(chiave_di_identita, part)};
}

std::expected<IdentitaDiretta, protocol::PercheBasta> check_ciao(RuoloDiretto suo, const Digest32& trascrizione,
                                                                 const protocol::FrameDiretto::Ciao& ciao,
                                                                 const protocol::SignedDeviceList* elenco,
                                                                 const std::optional<IdentitaDiretta>& atteso) {
  const auto refused = std::unexpected(protocol::PercheBasta::Vietato);
  if (ciao.v != kVersioneDiretta) return std::unexpected(protocol::PercheBasta::Protocollo);
  const IdentitaDiretta chi{ciao.indirizzo, ciao.dispositivo};
  // Address and device are both compared, so another device of the dialled address is refused too.
  if (atteso && *atteso != chi) return refused;
  if (!elenco || elenco->address != chi.indirizzo) return refused;
  const auto entry = std::ranges::find_if(elenco->devices, [&](const protocol::DeviceEntry& device) {
    return device.id == chi.dispositivo && device.active();
  });
  if (entry == elenco->devices.end()) return refused;
  // The digest is rebuilt from the claimed identity and the role the peer must have, and checked
  // with the key the list holds for that device.
  const Digest32 part = signed_part(suo, trascrizione, chi);
  if (!crypto::verify_signature(entry->identity.verifying, part, ciao.firma)) return refused;
  return chi;
}

}  // namespace qv::client
