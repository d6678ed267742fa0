/*
 * Holds the building blocks of a link's binary record: a labelled checksum at its end, 48-bit
 * integers and the inviter's identity. Each part has a writing and a reading side, which must
 * agree on order and width. The checksum is SHA-256 over the label and the body, cut to its first
 * kCompactChecksumBytes bytes.
 */
#include "link_comune.hpp"

#include "qv/crypto/hash.hpp"
#include "qv/crypto/signature.hpp"

namespace qv::protocol::detail {

Digest32 link_checksum(std::string_view label, ByteView bytes) {
  return crypto::sha256_of_parts({as_bytes(label), bytes});
}

// The record must be at least kCompactChecksumBytes long, as the subtraction is unsigned. The body
// returned is a view into the record's own bytes.
std::expected<ByteView, InviteDecodeError> strip_compact_checksum(std::string_view label, ByteView record) {
  auto body = record.first(record.size() - kCompactChecksumBytes);
  auto expected = link_checksum(label, body);
  if (!equal_ct(ByteView(expected).first(kCompactChecksumBytes), record.last(kCompactChecksumBytes)))
    return std::unexpected(InviteDecodeError::incompleto());
  return body;
}

// Covers all that the record holds so far, so it must be the last thing appended.
void append_compact_checksum(std::string_view label, ByteWriter& record) {
  auto sum = link_checksum(label, record.view());
  record.bytes(ByteView(sum).first(kCompactChecksumBytes));
}

// Big-endian, low 48 bits only: 0x010203040506 goes out as 0x0102, then 0x03040506.
void write_u48(ByteWriter& out, std::uint64_t value) {
  out.u16_be(static_cast<std::uint16_t>(value >> 32)).u32_be(static_cast<std::uint32_t>(value));
}

std::optional<std::uint64_t> read_u48(ByteReader& reader) {
  auto bytes = reader.take(6);
  if (!bytes) return std::nullopt;
  std::uint64_t value = 0;
  for (auto b : *bytes) value = value << 8 | b;
  return value;
}

void write_inviter(ByteWriter& out, const IdentityAddress& address, const IdentityPublic& identity) {
  out.bytes(address.aci.bytes).bytes(identity.verifying).bytes(identity.dh);
}

// Takes 80 bytes in the order write_inviter puts them: 16, 32 and 32.
std::expected<Inviter, InviteDecodeError> read_inviter(ByteReader& reader) {
  auto aci = reader.array<16>();
  auto verifying = reader.array<32>();
  auto dh = reader.array<32>();
  if (!aci || !verifying || !dh) return std::unexpected(InviteDecodeError::incompleto());
  if (!crypto::verifying_key_from_bytes(*verifying)) return std::unexpected(InviteDecodeError::rovinato(kBadVerifyingKey));
  return Inviter{Uuid{*aci}, IdentityPublic{*verifying, *dh}};
}

}  // namespace qv::protocol::detail
