#pragma once
// Group links and their text forms: the long form "qvg1:" (JSON in hexadecimal), the compact
// form "qvg2:" and the door form "qvg3:" (byte records in base64url with a checksum).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "qv/crypto/bytes.hpp"
#include "qv/protocol/comune/error.hpp"
#include "qv/protocol/nomi_e_link/invite.hpp"

namespace qv::protocol {

struct GroupLink {
  std::string gruppo;   // hexadecimal
  std::string nome;
  std::string gettone;  // hexadecimal
  Invite invito;

  bool operator==(const GroupLink&) const = default;
};

struct GroupLinkPorta {
  GroupLink link;
  Key32 porta;

  bool operator==(const GroupLinkPorta&) const = default;
};

inline constexpr std::string_view kGroupLinkLongPrefix = "qvg1:";
inline constexpr std::string_view kGroupLinkCompactPrefix = "qvg2:";
inline constexpr std::string_view kGroupLinkDoorPrefix = "qvg3:";
inline constexpr std::string_view kGroupLinkChecksumLabel = "morvane/v1/group-link-checksum";
inline constexpr std::uint8_t kGroupLinkCompactVersion = 1;
inline constexpr std::uint8_t kGroupLinkDoorVersion = 0x81;
inline constexpr std::size_t kGroupLinkMinBytes = 121;
inline constexpr std::size_t kGroupLinkTokenBytes = 32;
inline constexpr std::size_t kGroupNameBudget = 40;
inline constexpr std::size_t kGroupNameMinBudget = 16;

[[nodiscard]] std::expected<GroupLink, ProtocolError> parse_group_link(std::string_view text);
[[nodiscard]] std::expected<GroupLinkPorta, ProtocolError> parse_group_link_porta(std::string_view text);
bool is_door_group_link(std::string_view text);

// The body after the 5-character prefix; a door key comes back only for the door version.
[[nodiscard]] std::expected<std::pair<GroupLink, std::optional<Key32>>, ProtocolError> group_link_from_binary(std::string_view body,
                                                                                               std::uint8_t version);
// Nothing when the link does not fit the compact record.
std::optional<std::string> group_link_to_binary(const GroupLink& link, std::uint8_t version, std::string_view prefix,
                                                const std::optional<Key32>& porta);
std::string group_link_to_text(const GroupLink& link);

// The group name cut to the budget left by the display name; the display name is unchanged.
std::pair<std::string, std::string> shorten_group_name(std::string_view group_name, std::string_view display_name);

}  // namespace qv::protocol
