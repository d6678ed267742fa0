/*
 * Writes and reads invites in two text forms. The long one is the JSON in hex, a '#' and a short
 * checksum; the compact one is a binary record with its checksum in base64url. parse_invite picks
 * the reader by prefix, and each reader must mirror its writer, read_compact following the field
 * order of invite_to_compact_text. Failures are sorted into incomplete, damaged, newer than this
 * version, or other. The short-field and base64url helpers are shared beyond this code's own two
 * forms.
 */
#include "qv/protocol/nomi_e_link/invite.hpp"

#include <algorithm>

#include "nomi_e_link/invite_json.hpp"
#include "nomi_e_link/link_comune.hpp"
#include "qv/crypto/base64.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/comune/testo_unicode.hpp"
#include "qv/protocol/comune/utf8.hpp"

namespace qv::protocol {
namespace {

constexpr Base64Rules kBase64url{Base64Alphabet::UrlSafe, false, false};
constexpr std::size_t kInviteFieldMax = 255;
constexpr std::size_t kAccessKeyBytes = 32;
// The three lowest bits; a higher bit marks a record as newer.
constexpr std::uint8_t kMaxInviteFlags = 7;

constexpr std::string_view kNoPrefix = "prefisso mancante";
constexpr std::string_view kNotUtf8 = "un nome non e UTF-8 valido";
constexpr std::string_view kNotHex = "corpo non esadecimale";
constexpr std::string_view kNotAnInvite = "contenuto non interpretabile";
constexpr std::size_t kLongChecksumBytes = 4;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }

std::expected<Invite, ProtocolError> read_compact(std::string_view body) {
  // Chunk dots and a '#' may still be in the body and are removed before decoding.
  auto record = base64url_decode(detail::without_chars(body, "#."));
  if (!record) return detail::invite_error(InviteDecodeError::rovinato(detail::kNotBase64url));
  if (record->size() < kInviteCompactMinBytes) return detail::invite_error(InviteDecodeError::incompleto());
  auto content = detail::strip_compact_checksum(kInviteChecksumLabel, *record);
  if (!content) return detail::invite_error(content.error());

  ByteReader reader(*content);
  // Version and flags are dereferenced without a check, so kInviteCompactMinBytes must leave room
  // for both besides the checksum.
  auto version = reader.u8();
  auto flags = reader.u8();
  if (*version != kInviteCompactVersion || *flags > kMaxInviteFlags)
    return detail::invite_error(InviteDecodeError::piu_nuovo());
  // Fills the inviter's part of the invite and moves the reader on to the two names, which must be
  // read in the order they were written.
  auto inviter = detail::read_inviter(reader, *flags);
  if (!inviter) return detail::invite_error(inviter.error());
  Invite invite = std::move(*inviter);
  auto username = read_short_text(reader);
  if (!username) return detail::invite_error(username.error());
  auto display_name = read_short_text(reader);
  if (!display_name) return detail::invite_error(display_name.error());
  invite.username = std::move(*username);
  invite.display_name = std::move(*display_name);
  if (*flags & detail::kFlagAccessKey) {
    auto key = reader.take(kAccessKeyBytes);
    if (!key) return detail::invite_error(InviteDecodeError::incompleto());
    invite.chiave_accesso = to_hex(*key);
  }
  // Bytes left after the known fields are taken as a sign of a newer format, not of damage.
  if (!reader.at_end()) return detail::invite_error(InviteDecodeError::piu_nuovo());
  return invite;
}

// Four bytes of the sum, written as 8 hex characters.
std::string long_checksum(ByteView json) {
  auto sum = detail::link_checksum(kInviteChecksumLabel, json);
  return to_hex(ByteView(sum).first(kLongChecksumBytes));
}

std::expected<Invite, ProtocolError> read_long(std::string_view rest) {
  auto hash = rest.find('#');
  if (hash == std::string_view::npos) return detail::invite_error(InviteDecodeError::incompleto());
  auto json = from_hex(rest.substr(0, hash));
  if (!json) return detail::invite_error(InviteDecodeError::rovinato(kNotHex));
  // The sum covers the decoded JSON bytes, not their hex text. It is compared as text, so letter
  // case counts, and a mismatch is reported as an incomplete link, as a cut end would cause.
  auto expected = long_checksum(*json);
  if (!equal_ct(as_bytes(expected), as_bytes(rest.substr(hash + 1))))
    return detail::invite_error(InviteDecodeError::incompleto());
  auto invite = read_invite_json(*json);
  if (!invite) return detail::invite_error(InviteDecodeError::rovinato(kNotAnInvite));
  return std::move(*invite);
}

}  // namespace

std::string invite_to_text(const Invite& invite) {
  auto json = detail::write_invite_json(invite);
  return std::string(kInviteLongPrefix) + to_hex(as_bytes(json)) + "#" + long_checksum(as_bytes(json));
}

std::string base64url_encode(ByteView bytes) { return base64_encode(bytes, kBase64url); }

std::optional<Bytes> base64url_decode(std::string_view text) { return base64_decode(text, kBase64url); }

// The length goes in a single byte, so the caller must keep to 255 bytes: 256 would be written as
// length 0 with the bytes still following. invite_to_compact_text checks this first.
void push_short_bytes(ByteWriter& out, ByteView bytes) {
  out.u8(static_cast<std::uint8_t>(bytes.size())).bytes(bytes);
}

// Reads what push_short_bytes wrote. Length 0 gives an empty string; a length beyond the remaining
// bytes means an incomplete link, and bytes that are not UTF-8 a damaged one.
std::expected<std::string, InviteDecodeError> read_short_text(ByteReader& reader) {
  auto length = reader.u8();
  if (!length) return std::unexpected(InviteDecodeError::incompleto());
  auto bytes = reader.take(*length);
  if (!bytes) return std::unexpected(InviteDecodeError::incompleto());
  auto text = as_text(*bytes);
  if (!is_utf8(*bytes)) return std::unexpected(InviteDecodeError::rovinato(kNotUtf8));
  return std::string(text);
}

// Recognises "qv", "qvg" or "qvlink" followed by a number other than 1 or 2 and then ':' or '.'.
// So "qv3:x" and "qvlink7.x" match, while "qv2:x" and a bare "qv3" do not.
bool looks_newer_link(std::string_view text) {
  text = detail::trim_white_space(text);
  if (!text.starts_with("qv")) return false;
  text.remove_prefix(2);
  auto letters_end = std::find_if_not(text.begin(), text.end(), is_ascii_lower) - text.begin();
  auto letters = text.substr(0, static_cast<std::size_t>(letters_end));
  if (!letters.empty() && letters != "g" && letters != "link") return false;
  text.remove_prefix(letters.size());
  auto digits_end = std::find_if_not(text.begin(), text.end(), is_ascii_digit) - text.begin();
  auto digits = text.substr(0, static_cast<std::size_t>(digits_end));
  // With digits up to the very end there is no separator to look at, and the access below would
  // fall outside the text.
  if (digits.empty() || digits.size() == text.size()) return false;
  char after = text[digits.size()];
  if (after != ':' && after != '.') return false;
  // Compared as text, not as a number: "01" counts as newer.
  return digits != "1" && digits != "2";
}

// Returns nothing when the invite does not fit the record: an expiry at or past
// kCompactExpiryLimit, a name over 255 bytes, or an access key that is not 32 bytes of hex.
// link_to_web_url then keeps the long form.
std::optional<std::string> invite_to_compact_text(const Invite& invite) {
  if (invite.expires_at_ms >= kCompactExpiryLimit) return std::nullopt;
  if (invite.username.size() > kInviteFieldMax || invite.display_name.size() > kInviteFieldMax) return std::nullopt;
  std::optional<Bytes> access_key;
  if (invite.chiave_accesso) {
    access_key = from_hex(*invite.chiave_accesso);
    if (!access_key || access_key->size() != kAccessKeyBytes) return std::nullopt;
  }
  auto flags = detail::inviter_flags(invite);
  // The flag tells the reader whether the key follows the names; setting it without writing the
  // key would make read_compact find the record incomplete.
  if (access_key) flags |= detail::kFlagAccessKey;

  ByteWriter record;
  record.u8(kInviteCompactVersion).u8(flags);
  detail::write_inviter(record, invite);
  push_short_bytes(record, as_bytes(invite.username));
  push_short_bytes(record, as_bytes(invite.display_name));
  if (access_key) record.bytes(*access_key);
  // Comes last, once the record holds all its fields.
  detail::append_compact_checksum(kInviteChecksumLabel, record);
  return std::string(kInviteCompactPrefix) + base64url_encode(record.view());
}

std::expected<Invite, ProtocolError> parse_invite(std::string_view text) {
  text = detail::trim_white_space(text);
  if (text.starts_with(kInviteCompactPrefix)) return read_compact(text.substr(kInviteCompactPrefix.size()));
  // Checked before giving up on the prefix, so a link from a later version is reported as newer
  // and not as text without a known prefix.
  if (looks_newer_link(text)) return detail::invite_error(InviteDecodeError::piu_nuovo());
  if (text.starts_with(kInviteLongPrefix)) return read_long(text.substr(kInviteLongPrefix.size()));
  return detail::invite_error(InviteDecodeError::altro(kNoPrefix));
}

}  // namespace qv::protocol
