/*
 * Writes and reads the messages that open a data channel. The open message is a fixed 12-byte
 * header followed by label and protocol, and the parser takes the fields in the order the builder
 * puts them.
 */
#include "dcep.hpp"

#include "qv/crypto/cursor.hpp"

namespace qv::canale {

namespace {
constexpr std::uint8_t kMessaggioOpen = 0x03;
constexpr std::uint8_t kMessaggioAck = 0x02;
constexpr std::uint8_t kCanaleAffidabile = 0x00;
}  // namespace

Bytes dcep_open(std::string_view label, std::string_view protocollo) {
  ByteWriter w;
  w.u8(kMessaggioOpen).u8(kCanaleAffidabile).u16_be(0).u32_be(0)
      .u16_be(static_cast<std::uint16_t>(label.size()))
      .u16_be(static_cast<std::uint16_t>(protocollo.size()))
      .text(label).text(protocollo);
  return w.finish();
}

Bytes dcep_ack() { return Bytes{kMessaggioAck}; }

std::optional<AperturaDcep> parse_dcep_open(ByteView messaggio) {
  ByteReader r(messaggio);
  auto kind = r.u8();
  auto type = r.u8();
  auto priority = r.u16_be();
  auto reliability = r.u32_be();
  auto label_length = r.u16_be();
  auto protocol_length = r.u16_be();
  if (!kind || *kind != kMessaggioOpen || !type || !priority || !reliability || !label_length ||
      !protocol_length)
    return std::nullopt;
  auto label = r.take(*label_length);
  auto protocol = r.take(*protocol_length);
  // The two lengths must account for the whole message: label 4 and protocol 0 need exactly 12 + 4
  // = 16 bytes, and a 17th is refused.
  if (!label || !protocol || !r.at_end()) return std::nullopt;
  return AperturaDcep{std::string(as_text(*label)), std::string(as_text(*protocol))};
}

}  // namespace qv::canale
