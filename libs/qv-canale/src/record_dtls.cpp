#include "qv/canale/record_dtls.hpp"

#include "qv/crypto/cursor.hpp"

namespace qv::canale {

namespace {

constexpr std::uint8_t kHandshakeDtls = 22;
constexpr std::uint8_t kServerHello = 2;

struct RecordDtls {
  std::uint8_t tipo = 0;
  std::uint16_t epoca = 0;
  ByteView corpo;
};

// The next whole record: its kind, version, epoch, sequence number and body behind its length.
std::optional<RecordDtls> next_record(ByteReader& r) {
  const auto tipo = r.u8();
  const auto epoca = tipo && r.take(2) ? r.u16_be() : std::nullopt;
  const auto lunghezza = epoca && r.take(6) ? r.u16_be() : std::nullopt;
  const auto corpo = lunghezza ? r.take(*lunghezza) : std::nullopt;
  if (!corpo) return std::nullopt;
  return RecordDtls{*tipo, *epoca, *corpo};
}

// The least a protected record holds: an AEAD suite's explicit nonce and tag, an empty text
// inside. AES-GCM and AES-CCM carry a nonce of 8 and a tag of 16; ChaCha20-Poly1305 a tag of 16
// alone, AES-CCM-8 a nonce and a tag of 8 each. The CBC suites need more than any.
std::size_t least_record_of(SuiteDtls suite) {
  switch (suite) {
    case 0xCCA8: case 0xCCA9: case 0xCCAA:  // ChaCha20-Poly1305
    case 0xC0A0: case 0xC0A1: case 0xC0A2: case 0xC0A3: case 0xC0AE: case 0xC0AF:  // AES-CCM-8
      return 16;
    default:
      return 24;
  }
}

// The suite of a ServerHello's first fragment: the message's header, then the server's version,
// its random, the session id behind its length, and the suite.
std::optional<SuiteDtls> suite_of_hello(ByteView corpo) {
  ByteReader r(corpo);
  const auto tipo = r.u8();
  if (tipo != kServerHello || !r.take(5)) return std::nullopt;
  const auto inizio = r.u24_be();
  if (inizio != 0u || !r.take(3) || !r.take(2 + 32)) return std::nullopt;
  const auto sessione = r.u8();
  if (!sessione || !r.take(*sessione)) return std::nullopt;
  return r.u16_be();
}

}  // namespace

std::optional<SuiteDtls> suite_named_in(ByteView datagramma) {
  ByteReader r(datagramma);
  while (const auto record = next_record(r)) {
    if (record->tipo != kHandshakeDtls || record->epoca != 0) continue;
    if (const auto suite = suite_of_hello(record->corpo)) return suite;
  }
  return std::nullopt;
}

bool admissible(ByteView datagramma, SuiteDtls suite) {
  ByteReader r(datagramma);
  while (const auto record = next_record(r)) {
    if (record->epoca != 0 && record->corpo.size() < least_record_of(suite)) return false;
  }
  return true;
}

}  // namespace qv::canale
