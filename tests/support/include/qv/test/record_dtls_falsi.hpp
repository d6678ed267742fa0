#pragma once
// Datagrams of DTLS 1.2 records that no peer in an association sends: too short for any cipher
// in its epoch, of an epoch not in use, with a tag that cannot be right, cut short. Each, sent
// from the peer's address to a live association, must be dropped and leave it as it was.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/cursor.hpp"

namespace qv::test {

inline constexpr std::uint8_t kDtlsCambioCifrario = 20;
inline constexpr std::uint8_t kDtlsAllarme = 21;
inline constexpr std::uint8_t kDtlsHandshake = 22;
inline constexpr std::uint8_t kDtlsDati = 23;

// One record: its kind, DTLS 1.2, the epoch, a sequence number far ahead of any in use, and a body
// of `corpo` bytes behind the length it claims (its own, unless given).
inline Bytes record_dtls(std::uint8_t tipo, std::uint16_t epoca, std::size_t corpo,
                         std::optional<std::uint16_t> lunghezza_detta = std::nullopt) {
  ByteWriter w;
  w.u8(tipo).u16_be(0xfefd).u16_be(epoca).u16_be(0).u32_be(0x00ffff00);
  w.u16_be(lunghezza_detta.value_or(static_cast<std::uint16_t>(corpo)));
  for (std::size_t i = 0; i < corpo; ++i) w.u8(static_cast<std::uint8_t>(0xa5 ^ i));
  return w.finish();
}

inline Bytes joined(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct DatagrammaFalso {
  std::string_view nome;
  Bytes dati;
};

inline std::vector<DatagrammaFalso> forged_dtls_datagrams() {
  return {
      {"epoch 1, 2 bytes: 15 on the wire", record_dtls(kDtlsDati, 1, 2)},
      {"epoch 1, 3 bytes: 16 on the wire", record_dtls(kDtlsDati, 1, 3)},
      {"epoch 1, empty", record_dtls(kDtlsDati, 1, 0)},
      {"epoch 1, an alert of 2 bytes", record_dtls(kDtlsAllarme, 1, 2)},
      {"epoch 1, a handshake of 9 bytes", record_dtls(kDtlsHandshake, 1, 9)},
      {"epoch 1, a change of cipher of 1 byte", record_dtls(kDtlsCambioCifrario, 1, 1)},
      {"epoch 1, shorter than a tag alone", record_dtls(kDtlsDati, 1, 15)},
      {"epoch 1, shorter than a nonce and a tag", record_dtls(kDtlsDati, 1, 23)},
      {"epoch 1, a nonce and a tag that fail", record_dtls(kDtlsDati, 1, 24)},
      {"epoch 1, a long record whose tag fails", record_dtls(kDtlsDati, 1, 300)},
      {"epoch 1, a length past the datagram's end", record_dtls(kDtlsDati, 1, 2, 40)},
      {"epoch 1, half a header", Bytes(7, kDtlsDati)},
      {"epoch 1, a short record behind a long one",
       joined(record_dtls(kDtlsDati, 1, 300), record_dtls(kDtlsDati, 1, 2))},
      {"epoch 2, 2 bytes", record_dtls(kDtlsDati, 2, 2)},
      {"epoch 65535, 2 bytes", record_dtls(kDtlsDati, 0xffff, 2)},
      {"epoch 0, 2 bytes", record_dtls(kDtlsDati, 0, 2)},
      {"epoch 0, a handshake of 2 bytes", record_dtls(kDtlsHandshake, 0, 2)},
  };
}

}  // namespace qv::test
