/*
 * Writes group links as text and reads them back, either as hex over JSON or as base64url over a
 * compact binary record. parse_group_link chooses the reader by the prefix. A link with a door key
 * goes through parse_group_link_porta, which shares group_link_from_binary with the compact form
 * and differs by its version. The compact writer may shorten the group name, and it gives nothing
 * for a link that the record cannot hold.
 */
#include "qv/protocol/nomi_e_link/link_gruppo.hpp"

#include <algorithm>

#include <unicode/utf8.h>

#include "nomi_e_link/invite_json.hpp"
#include "nomi_e_link/link_comune.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/comune/testo_unicode.hpp"

namespace qv::protocol {
namespace {

// The reader takes the group's length from one byte, so 255 is the largest it can be.
constexpr std::size_t kMaxGroupIdBytes = 255;
constexpr std::size_t kLinkFieldMax = 255;
constexpr std::uint8_t kAllowedFlags = detail::kFlagExpiry | detail::kFlagTenant;

constexpr std::string_view kNotGroupLink = "non e un link di gruppo";
constexpr std::string_view kNotDoorLink = "non \u00e8 un link di gruppo con una porta";
constexpr std::string_view kEmptyGroup = "gruppo vuoto";
constexpr std::string_view kBadGroupOrToken = "gruppo o gettone non validi";
constexpr std::string_view kInnerInviteUnreadable = "l'invito dentro il link non si legge";

bool is_base64url_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Lower-case hexadecimal of 1 to max bytes, written as this program writes it.
std::optional<Bytes> canonical_hex(std::string_view text, std::size_t min, std::size_t max) {
  auto bytes = from_hex(text);
  // The binary form keeps the bytes and not their spelling, and reading writes them again with
  // to_hex. Text such as "AB" would come back as "ab", so it is refused.
  if (!bytes || bytes->size() < min || bytes->size() > max || to_hex(*bytes) != text) return std::nullopt;
  return bytes;
}

// Characters a cut must not end on: they only modify or join what comes before them.
bool is_trailing_modifier(UChar32 c) {
  // Combining marks, skin tones, variation selectors, the zero-width joiner and the tag characters
  // used in some flags.
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xFE00 && c <= 0xFE0F) ||
         c == 0x200D || (c >= 0xE0020 && c <= 0xE007F);
}

// Two of these make one flag, which is why shorten_group_name counts them in pairs.
bool is_regional_indicator(UChar32 c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

bool is_hex_text(std::string_view text) { return !text.empty() && from_hex(text).has_value(); }

std::expected<GroupLink, ProtocolError> read_long_group_link(std::string_view rest) {
  auto json = from_hex(rest);
  if (!json) return detail::invite_error(InviteDecodeError::incompleto());
  auto members = detail::read_group_link_json(*json);
  if (!members) return detail::invite_error(InviteDecodeError::incompleto());
  // Hex is the only demand here. Size and letter case are not checked, so a long link can carry a
  // group or token that group_link_to_binary refuses.
  if (!is_hex_text(members->gruppo) || !is_hex_text(members->gettone))
    return detail::invite_error(InviteDecodeError::rovinato(kBadGroupOrToken));
  auto invite = parse_invite(members->invito);
  if (!invite) {
    // Altro says that the text is no such link at all. The outer link has been recognised by now,
    // so that answer would mislead, and a damaged link is reported instead. Other errors pass
    // through as they are.
    if (invite.error().kind == ProtocolError::Kind::InvalidInvite &&
        invite.error().invite.kind == InviteDecodeError::Kind::Altro)
      return detail::invite_error(InviteDecodeError::rovinato(kInnerInviteUnreadable));
    return std::unexpected(invite.error());
  }
  return GroupLink{std::move(members->gruppo), std::move(members->nome), std::move(members->gettone), std::move(*invite)};
}

}  // namespace

std::string group_link_to_text(const GroupLink& link) {
  return std::string(kGroupLinkLongPrefix) + to_hex(as_bytes(detail::write_group_link_json(link)));
}

std::pair<std::string, std::string> shorten_group_name(std::string_view group_name, std::string_view display_name) {
  // The two names share one budget: the group name gets what the display name leaves, but not less
  // than the minimum. The comparison comes before the subtraction so that a long display name
  // cannot wrap the unsigned difference.
  std::size_t budget = display_name.size() >= kGroupNameBudget - kGroupNameMinBudget
                           ? kGroupNameMinBudget
                           : kGroupNameBudget - display_name.size();
  if (group_name.size() <= budget) return {std::string(group_name), std::string(display_name)};

  auto name = group_name.substr(0, detail::utf8_prefix_length(group_name, budget));
  const auto* s = reinterpret_cast<const std::uint8_t*>(name.data());
  // Shortens the cut name until its end is neither a modifier nor half a flag. Each removal goes
  // round again, because another modifier may stand before it: a base letter with two combining
  // marks loses both and stays.
  while (!name.empty()) {
    auto end = static_cast<std::int32_t>(name.size());
    std::int32_t start = end;
    UChar32 last;
    U8_PREV(s, 0, start, last);
    if (is_trailing_modifier(last)) {
      name = name.substr(0, static_cast<std::size_t>(start));
      continue;
    }
    if (!is_regional_indicator(last)) break;
    std::size_t run = 0;
    // Counts the regional indicators at the end. An even run is whole flags; in an odd one the
    // last indicator has lost its partner and goes, so 5 become 4, which is two flags.
    for (std::int32_t i = end; i > 0;) {
      UChar32 c;
      U8_PREV(s, 0, i, c);
      if (!is_regional_indicator(c)) break;
      ++run;
    }
    if (run % 2 == 0) break;
    name = name.substr(0, static_cast<std::size_t>(start));
  }
  return {std::string(detail::trim_white_space(name)), std::string(display_name)};
}

// The reader looks for a door key only under kGroupLinkDoorVersion, so porta must be given with
// that version and left out with the other. Nothing here checks that the two agree.
std::optional<std::string> group_link_to_binary(const GroupLink& link, std::uint8_t version, std::string_view prefix,
                                                const std::optional<Key32>& porta) {
  auto gruppo = canonical_hex(link.gruppo, 1, kMaxGroupIdBytes);
  auto gettone = canonical_hex(link.gettone, kGroupLinkTokenBytes, kGroupLinkTokenBytes);
  const auto& invite = link.invito;
  // The record has no field for a username or an access key. Leaving them out silently would give
  // a different invite, so such a link has no compact form.
  if (!gruppo || !gettone || !invite.username.empty() || invite.chiave_accesso ||
      invite.display_name.size() > kLinkFieldMax || invite.expires_at_ms >= kCompactExpiryLimit)
    return std::nullopt;
  auto [nome, display_name] = shorten_group_name(link.nome, invite.display_name);
  ByteWriter record;
  record.u8(version).u8(detail::inviter_flags(invite));
  push_short_bytes(record, *gruppo);
  record.bytes(*gettone);
  if (porta) record.bytes(*porta);
  detail::write_inviter(record, invite);
  push_short_bytes(record, as_bytes(nome));
  push_short_bytes(record, as_bytes(display_name));
  detail::append_compact_checksum(kGroupLinkChecksumLabel, record);
  return std::string(prefix) + base64url_encode(record.view());
}

std::expected<std::pair<GroupLink, std::optional<Key32>>, ProtocolError> group_link_from_binary(std::string_view body,
                                                                                               std::uint8_t version) {
  // Neither character belongs to base64url, so dropping them loses nothing of the record.
  auto cleaned = detail::without_chars(body, "#.");
  auto record = base64url_decode(cleaned);
  if (!record) {
    // Good characters that still do not decode point to a cut link, such as a length of 5, which
    // base64 cannot have. A foreign character points to damage.
    if (std::all_of(cleaned.begin(), cleaned.end(), is_base64url_char))
      return detail::invite_error(InviteDecodeError::incompleto());
    return detail::invite_error(InviteDecodeError::rovinato(detail::kNotBase64url));
  }
  // The minimum must leave room for the 3 checksum bytes and for the version, flags and group
  // length, which are dereferenced below without a test.
  if (record->size() < kGroupLinkMinBytes) return detail::invite_error(InviteDecodeError::incompleto());
  auto content = detail::strip_compact_checksum(kGroupLinkChecksumLabel, *record);
  if (!content) return detail::invite_error(content.error());

  ByteReader reader(*content);
  auto found_version = reader.u8();
  auto flags = reader.u8();
  // An unknown flag may announce a field that this reader cannot place, so the link is refused as
  // newer. The access-key flag counts as unknown here.
  if (*found_version != version || (*flags & ~kAllowedFlags) != 0)
    return detail::invite_error(InviteDecodeError::piu_nuovo());
  auto group_length = reader.u8();
  if (*group_length == 0) return detail::invite_error(InviteDecodeError::rovinato(kEmptyGroup));
  auto gruppo = reader.take(*group_length);
  // A group that is cut short leaves gettone empty as well, so one test covers both reads.
  auto gettone = gruppo ? reader.take(kGroupLinkTokenBytes) : std::nullopt;
  if (!gettone) return detail::invite_error(InviteDecodeError::incompleto());

  std::optional<Key32> porta;
  if (version == kGroupLinkDoorVersion) {
    porta = reader.array<32>();
    if (!porta) return detail::invite_error(InviteDecodeError::incompleto());
  }
  auto inviter = detail::read_inviter(reader, *flags);
  if (!inviter) return detail::invite_error(inviter.error());

  GroupLink link;
  link.gruppo = to_hex(*gruppo);
  link.gettone = to_hex(*gettone);
  link.invito = std::move(*inviter);
  auto& invite = link.invito;
  auto nome = read_short_text(reader);
  if (!nome) return detail::invite_error(nome.error());
  auto display_name = read_short_text(reader);
  if (!display_name) return detail::invite_error(display_name.error());
  // The checksum has matched, so bytes left over are taken for fields of a newer format, not for
  // damage.
  if (!reader.at_end()) return detail::invite_error(InviteDecodeError::piu_nuovo());
  link.nome = std::move(*nome);
  invite.display_name = std::move(*display_name);
  return std::pair{std::move(link), porta};
}

// Looks at the prefix alone; the body may still fail to parse.
bool is_door_group_link(std::string_view text) {
  text = detail::trim_white_space(text);
  return text.starts_with("qvg3:") || text.starts_with("qvg3.");
}

// A door link has no branch of its own here. A caller that accepts one asks is_door_group_link and
// then uses parse_group_link_porta.
std::expected<GroupLink, ProtocolError> parse_group_link(std::string_view text) {
  text = detail::trim_white_space(text);
  if (text.starts_with("qvg2:") || text.starts_with("qvg2.")) {
    QV_TRY(auto read, group_link_from_binary(text.substr(kGroupLinkCompactPrefix.size()), kGroupLinkCompactVersion));
    return std::move(read.first);
  }
  if (text.starts_with(kGroupLinkLongPrefix)) return read_long_group_link(text.substr(kGroupLinkLongPrefix.size()));
  if (looks_newer_link(text)) return detail::invite_error(InviteDecodeError::piu_nuovo());
  return detail::invite_error(InviteDecodeError::altro(kNotGroupLink));
}

std::expected<GroupLinkPorta, ProtocolError> parse_group_link_porta(std::string_view text) {
  text = detail::trim_white_space(text);
  if (!is_door_group_link(text)) return detail::invite_error(InviteDecodeError::altro(kNotDoorLink));
  QV_TRY(auto read, group_link_from_binary(text.substr(kGroupLinkDoorPrefix.size()), kGroupLinkDoorVersion));
  // The key is present whenever the read succeeds, because the door version fails without it.
  return GroupLinkPorta{std::move(read.first), *read.second};
}

}  // namespace qv::protocol
