#pragma once
// The opening of a direct stream. Each side first sends a clear hello, an ephemeral X25519
// key and 32 random bytes; the DH secret of the two, salted with the listener's proximity key,
// gives one key per direction, fresh for every stream, so that no (key, nonce) pair recurs.
// Then each side's first sealed frame is its `ciao`: who it is and its identity key's
// signature over both hellos and its role. A contact holds the proximity key, so the key
// alone proves nothing: only the signature, checked against the device's entry in the
// verified list of the address it claims, tells who is at the other end.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/random.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/uno_a_uno/frame_diretto.hpp"

namespace qv::client {

inline constexpr std::size_t kLunghezzaSaluto = 64;
inline constexpr std::uint32_t kVersioneDiretta = 1;

// Who opened the stream: the side that dials, or the one that was announced and listens.
enum class RuoloDiretto : std::uint8_t { Chiama, Ascolta };

struct SalutoInChiaro {
  Key32 effimera{};
  std::array<std::uint8_t, 32> casuale{};
  bool operator==(const SalutoInChiaro&) const = default;
};

Bytes encode_hello(const SalutoInChiaro& saluto);
// Exactly 64 bytes, or none.
std::optional<SalutoInChiaro> read_hello(ByteView bytes);

struct MioSaluto {
  SecretKey32 segreta;
  SalutoInChiaro saluto;
};
MioSaluto make_hello(RandomSource& random);

struct ChiaviDellaStretta {
  SecretKey32 invio;
  SecretKey32 lettura;
  // Over both hellos, caller's first: what each `ciao` signs.
  Digest32 trascrizione{};
};

// "protocollo" when the peer's ephemeral key is of small order or no key can be derived.
[[nodiscard]] std::expected<ChiaviDellaStretta, protocol::PercheBasta> derive_handshake_keys(
    RuoloDiretto mio, const MioSaluto& mine, const SalutoInChiaro& altro, const Key32& chiave_di_chi_ascolta);

struct IdentitaDiretta {
  protocol::IdentityAddress indirizzo;
  Uuid dispositivo;
  bool operator==(const IdentitaDiretta&) const = default;
};

protocol::FrameDiretto::Ciao make_ciao(RuoloDiretto mio, const Digest32& trascrizione, const IdentitaDiretta& io,
                                       const crypto::SigningSeed& chiave_di_identita, std::uint32_t in_volo);

// The peer's `ciao`, from the side in role `suo`. `elenco` is the verified device list of the
// address it claims, none when we hold none; `atteso` is the device we dialled, when we did.
// "vietato" unless the claimed device is active in that list, signed this transcript in that
// role, and is the one expected; "protocollo" for another version.
[[nodiscard]] std::expected<IdentitaDiretta, protocol::PercheBasta> check_ciao(
    RuoloDiretto suo, const Digest32& trascrizione, const protocol::FrameDiretto::Ciao& ciao,
    const protocol::SignedDeviceList* elenco, const std::optional<IdentitaDiretta>& atteso);

}  // namespace qv::client
