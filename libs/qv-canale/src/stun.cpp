/*
 * Parses STUN messages and builds them, with the two checks that close a message: an HMAC-SHA1
 * under a key and a CRC-32. A parsed message keeps a copy of the datagram and a table of where
 * each attribute starts, and the getters and checks read from that copy. The builder holds a
 * growing message whose header length is corrected after each attribute, so ordinary attributes go
 * in first, then the integrity, then the fingerprint. Both sides compute the checks through
 * covered_prefix, which makes them agree on the length the header must show.
 */
#include "qv/canale/stun.hpp"

#include <openssl/evp.h>

#include <algorithm>

#include "qv/crypto/cursor.hpp"

namespace qv::canale {

namespace {

constexpr std::uint32_t kMagicCookie = 0x2112A442;
constexpr std::size_t kHeaderStun = 20;
constexpr std::uint32_t kFingerprintXor = 0x5354554E;

// The CRC-32 of zlib and Ethernet, with bits reflected: the text "123456789" gives 0xCBF43926. The
// table is built on the first call.
std::uint32_t crc32_of(ByteView data) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (auto b : data) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::array<std::uint8_t, 20> hmac_sha1(ByteView key, ByteView data) {
  std::array<std::uint8_t, 20> out{};
  std::size_t len = 0;
  EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA1", nullptr, key.data(), key.size(), data.data(),
            data.size(), out.data(), out.size(), &len);
  return out;
}

// The message's first `upto` bytes with the header's length rewritten as if the message
// ended `extra` bytes past them: what MESSAGE-INTEGRITY and FINGERPRINT are computed over.
Bytes covered_prefix(ByteView raw, std::size_t upto, std::size_t extra) {
  Bytes copy(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(upto));
  // With a prefix of 48 bytes and 24 to come, the length is 48 + 24 - 20 = 52. The prefix must
  // hold at least the 20-byte header.
  auto length = static_cast<std::uint16_t>(upto + extra - kHeaderStun);
  copy[2] = static_cast<std::uint8_t>(length >> 8);
  copy[3] = static_cast<std::uint8_t>(length);
  return copy;
}

std::optional<Indirizzo> read_address(ByteView value, const TransazioneStun* xor_with) {
  ByteReader r(value);
  auto reserved = r.u8();
  auto family = r.u8();
  auto port = r.u16_be();
  if (!reserved || !family || !port) return std::nullopt;
  Indirizzo out;
  std::size_t width = 0;
  if (*family == 0x01) {
    width = 4;
  } else if (*family == 0x02) {
    width = 16;
    out.v6 = true;
  } else {
    return std::nullopt;
  }
  auto ip = r.take(width);
  if (!ip || !r.at_end()) return std::nullopt;
  std::copy(ip->begin(), ip->end(), out.ip.begin());
  out.porta = *port;
  if (xor_with) {
    // The mask is the magic cookie followed by the 12-byte transaction id; IPv4 uses the cookie's
    // part alone. Port 5000 (0x1388) travels as 0x1388 ^ 0x2112 = 0x329A.
    std::array<std::uint8_t, 16> mask{0x21, 0x12, 0xA4, 0x42};
    std::copy(xor_with->begin(), xor_with->end(), mask.begin() + 4);
    for (std::size_t i = 0; i < width; ++i) out.ip[i] ^= mask[i];
    out.porta ^= static_cast<std::uint16_t>(kMagicCookie >> 16);
  }
  return out;
}

}  // namespace

std::optional<MessaggioStun> parse_stun(ByteView datagram) {
  if (!looks_like_stun(datagram)) return std::nullopt;
  ByteReader r(datagram);
  auto type = r.u16_be();
  auto length = r.u16_be();
  auto cookie = r.u32_be();
  auto transaction = r.array<12>();
  if (!type || !length || !cookie || !transaction) return std::nullopt;
  // Attributes are padded to 4 bytes, so a length that is no multiple of 4 is malformed. It must
  // also match what follows the header exactly, with no bytes left over.
  if (*cookie != kMagicCookie || *length % 4 != 0 || *length != r.remaining()) return std::nullopt;
  MessaggioStun out;
  // The two class bits sit inside the method's bits, at positions 4 and 8. Type 0x0101 splits into
  // method 1 and class 2.
  out.metodo = static_cast<std::uint16_t>((*type & 0x000F) | ((*type & 0x00E0) >> 1) |
                                          ((*type & 0x3E00) >> 2));
  out.classe = static_cast<ClasseStun>(((*type >> 4) & 0x1) | ((*type >> 7) & 0x2));
  out.transazione = *transaction;
  while (!r.at_end()) {
    std::size_t start = r.position();
    auto atype = r.u16_be();
    auto alength = r.u16_be();
    if (!atype || !alength) return std::nullopt;
    // A value of 5 bytes takes up 8, but the table keeps 5, so the padding is not handed out as
    // data.
    std::size_t padded = (static_cast<std::size_t>(*alength) + 3) & ~std::size_t{3};
    if (!r.take(padded)) return std::nullopt;
    out.voci_.push_back({*atype, start, *alength});
  }
  out.raw_.assign(datagram.begin(), datagram.end());
  return out;
}

// Gives the first attribute of the type. What stands after the integrity is not covered by it and
// counts as absent, except the fingerprint. The view points into this message and must not outlive
// it.
std::optional<ByteView> MessaggioStun::attribute(std::uint16_t tipo) const {
  for (const auto& voce : voci_) {
    if (voce.tipo == tipo) return ByteView(raw_).subspan(voce.inizio + 4, voce.lunghezza);
    if (voce.tipo == attributo_stun::kMessageIntegrity &&
        tipo != attributo_stun::kFingerprint)
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> MessaggioStun::username() const {
  auto value = attribute(attributo_stun::kUsername);
  if (!value) return std::nullopt;
  return std::string(as_text(*value));
}

std::optional<Indirizzo> MessaggioStun::xor_mapped_address() const {
  auto value = attribute(attributo_stun::kXorMappedAddress);
  if (!value) return std::nullopt;
  return read_address(*value, &transazione);
}

std::optional<Indirizzo> MessaggioStun::mapped_address() const {
  auto value = attribute(attributo_stun::kMappedAddress);
  if (!value) return std::nullopt;
  return read_address(*value, nullptr);
}

std::optional<unsigned> MessaggioStun::error_code() const {
  auto value = attribute(attributo_stun::kErrorCode);
  if (!value || value->size() < 4) return std::nullopt;
  return ((*value)[2] & 0x7u) * 100u + (*value)[3];
}

std::optional<std::uint32_t> MessaggioStun::u32_attribute(std::uint16_t tipo) const {
  auto value = attribute(tipo);
  if (!value || value->size() != 4) return std::nullopt;
  return ByteReader(*value).u32_be();
}

std::optional<std::uint64_t> MessaggioStun::u64_attribute(std::uint16_t tipo) const {
  auto value = attribute(tipo);
  if (!value || value->size() != 8) return std::nullopt;
  return ByteReader(*value).u64_be();
}

bool MessaggioStun::integrity_verifies(ByteView key) const {
  for (const auto& voce : voci_) {
    if (voce.tipo != attributo_stun::kMessageIntegrity) continue;
    if (voce.lunghezza != 20) return false;
    // The MAC covers what stands before its attribute, with a length that counts the attribute's
    // own 24 bytes (4 of header, 20 of MAC) but not a fingerprint behind it.
    auto covered = covered_prefix(raw_, voce.inizio, 24);
    auto mac = hmac_sha1(key, covered);
    return equal_ct(mac, ByteView(raw_).subspan(voce.inizio + 4, 20));
  }
  return false;
}

bool MessaggioStun::fingerprint_verifies() const {
  if (voci_.empty() || voci_.back().tipo != attributo_stun::kFingerprint ||
      voci_.back().lunghezza != 4)
    return false;
  const auto& voce = voci_.back();
  auto crc = crc32_of(covered_prefix(raw_, voce.inizio, 8)) ^ kFingerprintXor;
  return ByteReader(ByteView(raw_).subspan(voce.inizio + 4, 4)).u32_be() == crc;
}

CostruttoreStun::CostruttoreStun(std::uint16_t metodo, ClasseStun classe,
                                 const TransazioneStun& transazione) {
  auto c = static_cast<std::uint16_t>(classe);
  // The reverse of the split in parse_stun: method 1 and class 2 give 0x0001 | 0x0100 = 0x0101.
  auto type = static_cast<std::uint16_t>((metodo & 0x000F) | ((metodo & 0x0070) << 1) |
                                         ((metodo & 0x0F80) << 2) | ((c & 0x1) << 4) |
                                         ((c & 0x2) << 7));
  ByteWriter w;
  w.u16_be(type).u16_be(0).u32_be(kMagicCookie).bytes(transazione);
  out_ = w.finish();
}

void CostruttoreStun::set_length(std::size_t body) {
  out_[2] = static_cast<std::uint8_t>(body >> 8);
  out_[3] = static_cast<std::uint8_t>(body);
}

CostruttoreStun& CostruttoreStun::add(std::uint16_t tipo, ByteView valore) {
  ByteWriter w;
  // The length field holds the size without padding: a 5-byte value is written as 5 and filled to
  // 12 bytes with its header.
  w.u16_be(tipo).u16_be(static_cast<std::uint16_t>(valore.size())).bytes(valore);
  while (w.size() % 4 != 0) w.u8(0);
  auto attribute = w.finish();
  out_.insert(out_.end(), attribute.begin(), attribute.end());
  set_length(out_.size() - kHeaderStun);
  return *this;
}

CostruttoreStun& CostruttoreStun::add_u32(std::uint16_t tipo, std::uint32_t valore) {
  ByteWriter w;
  w.u32_be(valore);
  return add(tipo, w.view());
}

CostruttoreStun& CostruttoreStun::add_u64(std::uint16_t tipo, std::uint64_t valore) {
  ByteWriter w;
  w.u64_be(valore);
  return add(tipo, w.view());
}

CostruttoreStun& CostruttoreStun::add_xor_address(std::uint16_t tipo, const Indirizzo& indirizzo) {
  std::array<std::uint8_t, 16> mask{0x21, 0x12, 0xA4, 0x42};
  std::copy(out_.begin() + 8, out_.begin() + 20, mask.begin() + 4);
  std::size_t width = indirizzo.v6 ? 16 : 4;
  ByteWriter w;
  w.u8(0).u8(indirizzo.v6 ? 0x02 : 0x01)
      .u16_be(static_cast<std::uint16_t>(indirizzo.porta ^ (kMagicCookie >> 16)));
  for (std::size_t i = 0; i < width; ++i) w.u8(indirizzo.ip[i] ^ mask[i]);
  return add(tipo, w.view());
}

CostruttoreStun& CostruttoreStun::add_error_code(unsigned codice, std::string_view motivo) {
  ByteWriter w;
  w.u16_be(0).u8(static_cast<std::uint8_t>(codice / 100)).u8(static_cast<std::uint8_t>(codice % 100))
      .text(motivo);
  return add(attributo_stun::kErrorCode, w.view());
}

CostruttoreStun& CostruttoreStun::add_integrity(ByteView key) {
  // The length hashed here is the one add then writes, so the MAC fits. The getters of a parsed
  // message ignore attributes behind it other than the fingerprint.
  auto covered = covered_prefix(out_, out_.size(), 24);
  auto mac = hmac_sha1(key, covered);
  return add(attributo_stun::kMessageIntegrity, mac);
}

// Nothing may be added afterwards; the checksum covers the message up to here, with its own 8
// bytes counted in the length.
Bytes CostruttoreStun::finish_with_fingerprint() {
  auto crc = crc32_of(covered_prefix(out_, out_.size(), 8)) ^ kFingerprintXor;
  add_u32(attributo_stun::kFingerprint, crc);
  return finish();
}

// Moves the buffer out, so the builder is spent and must not be used again.
Bytes CostruttoreStun::finish() { return std::move(out_); }

}  // namespace qv::canale
