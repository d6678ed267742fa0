#pragma once
// Usernames: the one normalisation rule, look-alike skeletons, reserved names and the
// placeholder names of accounts whose username is not known.

#include <concepts>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/comune/error.hpp"

namespace qv::protocol {

inline constexpr std::size_t kUsernameMinBytes = 3;
inline constexpr std::size_t kUsernameMaxBytes = 32;
inline constexpr std::string_view kPlaceholderWord = "sconosciuto";
inline constexpr std::string_view kPlaceholderLabel = "morvane/v1/segnaposto";
inline constexpr std::size_t kPlaceholderHexDigits = 20;
inline constexpr std::size_t kPlaceholderTagLength = 6;

[[nodiscard]] std::expected<std::string, ProtocolError> normalize_username(std::string_view text);
std::string username_skeleton(std::string_view text);
bool is_reserved_username(std::string_view name);

std::string placeholder_username(const Digest32& digest);
std::string placeholder_username_for_address(const IdentityAddress& address);
std::string placeholder_tag_for_address(const IdentityAddress& address);
bool is_placeholder_username(std::string_view text);
bool looks_like_placeholder(std::string_view username);

// What the placeholder operations read of the group layer's member record.
template <typename M>
concept MembroConEtichetta = requires(const M& m) {
  { m.label } -> std::convertible_to<const std::string&>;
  { m.address } -> std::convertible_to<const IdentityAddress&>;
};

template <MembroConEtichetta Member>
void member_placeholder_names(std::vector<std::string>& out, const std::vector<Member>& members) {
  for (const auto& member : members) out.push_back(placeholder_username_for_address(member.address));
}

template <MembroConEtichetta Member>
bool name_denotes_member(std::string_view name, const Member& member) {
  return name == member.label || name == placeholder_username_for_address(member.address);
}

// The names that denote no member of `second` or denote a member of `first`, in order.
template <MembroConEtichetta Member>
std::vector<std::string> names_kept_by_members(const std::vector<std::string>& names, const std::vector<Member>& first,
                                               const std::vector<Member>& second) {
  auto denotes_any = [](std::string_view name, const std::vector<Member>& members) {
    for (const auto& m : members)
      if (name_denotes_member(name, m)) return true;
    return false;
  };
  std::vector<std::string> kept;
  for (const auto& name : names)
    if (!denotes_any(name, second) || denotes_any(name, first)) kept.push_back(name);
  return kept;
}

}  // namespace qv::protocol
