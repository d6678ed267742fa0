#pragma once
// Contact invites and their text forms: the long form "qv1:" (the invite's JSON in
// hexadecimal and a checksum) and the compact form "qv2:" (a byte record in base64url).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/comune/error.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"
#include "qv/protocol/json/error.hpp"
#include "qv/protocol/uno_a_uno/identity_json.hpp"
#include "qv/protocol/comune/address_json.hpp"
#include "qv/protocol/json/record.hpp"

namespace qv::protocol {

struct Invite {
  IdentityAddress address;
  IdentityPublic identity;
  std::string display_name;
  std::string username;
  // 0: the invite does not expire.
  std::uint64_t expires_at_ms = 0;
  std::optional<std::string> chiave_accesso;

  bool operator==(const Invite&) const = default;
};

inline constexpr std::string_view kInviteLongPrefix = "qv1:";
inline constexpr std::string_view kInviteCompactPrefix = "qv2:";
inline constexpr std::string_view kInviteChecksumLabel = "morvane/v1/invite-checksum";
inline constexpr std::uint8_t kInviteCompactVersion = 1;
inline constexpr std::size_t kInviteCompactMinBytes = 87;
// Expiries in the compact records are 48-bit.
inline constexpr std::uint64_t kCompactExpiryLimit = std::uint64_t{1} << 48;

[[nodiscard]] std::expected<Invite, ProtocolError> parse_invite(std::string_view text);
std::string invite_to_text(const Invite& invite);
// Nothing when the invite does not fit the compact record.
std::optional<std::string> invite_to_compact_text(const Invite& invite);

// The shape of an invite or link prefix of a later version ("qv3:", "qvg3.", "qvlink7:" ...).
bool looks_newer_link(std::string_view text);

// The invite's JSON as the long form carries it: object or array form, nothing but white
// space after it.
[[nodiscard]] std::expected<Invite, json::JsonError> read_invite_json(ByteView json);

std::string base64url_encode(ByteView bytes);
std::optional<Bytes> base64url_decode(std::string_view text);

// One length byte and the bytes; callers keep the bytes at 255 or fewer.
void push_short_bytes(ByteWriter& out, ByteView bytes);
[[nodiscard]] std::expected<std::string, InviteDecodeError> read_short_text(ByteReader& reader);

}  // namespace qv::protocol

// The JSON of invites, as the long invite form carries it.
namespace qv::protocol::json {

template <>
struct Record<Invite> {
  static constexpr std::string_view expecting = "struct Invite";
  static constexpr auto fields = Fields{
      field("address", &Invite::address),
      field("identity", &Invite::identity),
      field("display_name", &Invite::display_name),
      field("username", &Invite::username, defaulted),
      field("expires_at_ms", &Invite::expires_at_ms),
      // Defaulted as well, so that the array form may leave it off the end.
      field("chiave_accesso", &Invite::chiave_accesso, defaulted, omit_empty),
  };
};

}  // namespace qv::protocol::json
