/*
 * Encodes and decodes the inviter's part of a compact record and the short checksum that closes
 * the record. A writer takes the flag byte from inviter_flags, calls write_inviter and appends the
 * checksum last; a reader strips the checksum first and hands the same flag byte to read_inviter.
 * Both sides must keep one field order, since nothing in the bytes marks where a field begins.
 */
#include "nomi_e_link/link_comune.hpp"

#include "qv/crypto/hash.hpp"
#include "qv/crypto/signature.hpp"

namespace qv::protocol::detail {

Digest32 link_checksum(std::string_view label, ByteView bytes) {
  return crypto::sha256_of_parts({as_bytes(label), bytes});
}

std::expected<ByteView, InviteDecodeError> strip_compact_checksum(std::string_view label, ByteView record) {
  // The caller must have made sure of at least 3 bytes, or this unsigned difference wraps.
  auto body = record.first(record.size() - kCompactChecksumBytes);
  auto expected = link_checksum(label, body);
  if (!equal_ct(ByteView(expected).first(kCompactChecksumBytes), record.last(kCompactChecksumBytes)))
    return std::unexpected(InviteDecodeError::incompleto());
  return body;
}

void append_compact_checksum(std::string_view label, ByteWriter& record) {
  auto sum = link_checksum(label, record.view());
  record.bytes(ByteView(sum).first(kCompactChecksumBytes));
}

namespace {

void write_u48(ByteWriter& out, std::uint64_t value) {
  // The casts keep the low 48 bits, so the value must be below 2^48: 0x0123456789AB goes out as
  // 0x0123 and then 0x456789AB.
  out.u16_be(static_cast<std::uint16_t>(value >> 32)).u32_be(static_cast<std::uint32_t>(value));
}

std::optional<std::uint64_t> read_u48(ByteReader& reader) {
  auto bytes = reader.take(6);
  if (!bytes) return std::nullopt;
  std::uint64_t value = 0;
  for (auto b : *bytes) value = value << 8 | b;
  return value;
}

}  // namespace

std::uint8_t inviter_flags(const Invite& invite) {
  std::uint8_t flags = 0;
  // Zero means no expiry. The tests here must match those in write_inviter, or the reader would
  // look for a field that was not written.
  if (invite.expires_at_ms != 0) flags |= kFlagExpiry;
  if (!invite.address.realm.is_public()) flags |= kFlagTenant;
  return flags;
}

void write_inviter(ByteWriter& out, const Invite& invite) {
  out.bytes(invite.address.aci.bytes).bytes(invite.identity.verifying).bytes(invite.identity.dh);
  if (const auto* tenant = std::get_if<RealmId::Tenant>(&invite.address.realm.value)) out.bytes(tenant->id.bytes);
  if (invite.expires_at_ms != 0) write_u48(out, invite.expires_at_ms);
}

std::expected<Invite, InviteDecodeError> read_inviter(ByteReader& reader, std::uint8_t flags) {
  auto aci = reader.array<16>();
  auto verifying = reader.array<32>();
  auto dh = reader.array<32>();
  if (!aci || !verifying || !dh) return std::unexpected(InviteDecodeError::incompleto());
  if (!crypto::verifying_key_from_bytes(*verifying)) return std::unexpected(InviteDecodeError::rovinato(kBadVerifyingKey));
  Invite invite;
  invite.address = {RealmId::public_realm(), Uuid{*aci}};
  invite.identity = {*verifying, *dh};
  if (flags & kFlagTenant) {
    auto tenant = reader.array<16>();
    if (!tenant) return std::unexpected(InviteDecodeError::incompleto());
    invite.address.realm = RealmId::tenant(Uuid{*tenant});
  }
  if (flags & kFlagExpiry) {
    auto expiry = read_u48(reader);
    if (!expiry) return std::unexpected(InviteDecodeError::incompleto());
    invite.expires_at_ms = *expiry;
  }
  return invite;
}

std::string without_chars(std::string_view text, std::string_view drop) {
  std::string out;
  for (char c : text)
    if (drop.find(c) == std::string_view::npos) out.push_back(c);
  return out;
}

}  // namespace qv::protocol::detail
