#pragma once
// A group's members, its administrators and its rules as its context carries them, or as this
// device holds them; and the commit that switches «niente schermate».

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gruppi/mls/errore.hpp"
#include "gruppi/mls/gruppo.hpp"
#include "gruppi/mls/partecipante.hpp"
#include "qv/protocol/gruppi/member_ref.hpp"

namespace qv::client::gruppi::mls {

// The marker among the administrators' labels that switches «niente schermate» on.
inline constexpr std::string_view kNienteSchermate = "#niente-schermate";

struct LeafMember {
  protocol::MemberRef member;
  Bytes signature_key;
};

// One per occupied leaf, in leaf order; an unreadable leaf is a placeholder.
std::vector<protocol::MemberRef> group_members(const GroupHandle& group);
std::vector<LeafMember> group_leaves(const GroupHandle& group);
std::vector<protocol::MemberRef> group_archive_members(const GroupHandle& group);

// The extension's entries as written; a malformed one reads as none.
std::vector<std::string> admins_extension_entries(const GroupHandle& group);
// The rule as written; a malformed one reads as off.
bool regole_extension(const GroupHandle& group);

// The held rights where the handle has them, the context's otherwise.
std::vector<std::string> group_admin_entries(const GroupHandle& group);
std::vector<std::string> group_admins(const GroupHandle& group);
bool group_niente_schermate(const GroupHandle& group);
bool any_admin_still_member(const GroupHandle& group, const std::vector<std::string>& labels);
bool group_has_active_admin(const GroupHandle& group);
bool is_group_admin(const GroupHandle& group, std::string_view label);
bool regole_of_group(const GroupHandle& group);

// Merged at once: the group is in the new epoch when the commit comes back. Rights held to
// against a rewrite are written back with it, so the context says them again.
[[nodiscard]] std::expected<Bytes, GroupLayerError> commit_group_niente_schermate(GroupHandle& group,
                                                                                 Participant& participant, bool on);

std::optional<std::size_t> own_member_position(const GroupHandle& group);
Bytes group_mls_id(const GroupHandle& group);

[[nodiscard]] std::expected<protocol::MemberRef, GroupLayerError> key_package_member_record(
    ByteView key_package, const Participant& participant);
[[nodiscard]] std::expected<LeafMember, GroupLayerError> key_package_member(ByteView key_package,
                                                                           const Participant& participant);
bool key_package_supports_regole(ByteView key_package, const Participant& participant);

}  // namespace qv::client::gruppi::mls
