#pragma once
// What the compact invite and group-link records share.

#include <expected>
#include <string_view>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/comune/error.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"
#include "qv/protocol/nomi_e_link/invite.hpp"

namespace qv::protocol::detail {

inline constexpr std::size_t kCompactChecksumBytes = 3;
inline constexpr std::uint8_t kFlagExpiry = 1;
inline constexpr std::uint8_t kFlagAccessKey = 2;
inline constexpr std::uint8_t kFlagTenant = 4;

inline constexpr std::string_view kNotBase64url = "corpo non in base64url";
inline constexpr std::string_view kBadVerifyingKey = "chiave di verifica non valida";

inline std::unexpected<ProtocolError> invite_error(InviteDecodeError e) {
  return std::unexpected(ProtocolError::invalid_invite(e));
}

// The first bytes of sha256_of_parts(label, bytes).
Digest32 link_checksum(std::string_view label, ByteView bytes);

// Checks the 3 checksum bytes at the end and gives the record before them.
[[nodiscard]] std::expected<ByteView, InviteDecodeError> strip_compact_checksum(std::string_view label, ByteView record);
void append_compact_checksum(std::string_view label, ByteWriter& record);

// The inviter's part of a compact record: ACI, Ed25519 verifying key, X25519 key, then the
// tenant's UUID and the 48-bit expiry, each only under its flag.
std::uint8_t inviter_flags(const Invite& invite);
void write_inviter(ByteWriter& out, const Invite& invite);
// An invite with the address, the identity keys and the expiry read.
[[nodiscard]] std::expected<Invite, InviteDecodeError> read_inviter(ByteReader& reader, std::uint8_t flags);

std::string without_chars(std::string_view text, std::string_view drop);

}  // namespace qv::protocol::detail
