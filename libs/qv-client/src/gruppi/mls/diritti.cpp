/*
 * Answers who belongs to a group, who administers it and which rules hold, and commits the switch
 * of the screenshot marker. Answers about rights come from the handle's held rights when it has
 * them, and from the group context's extensions otherwise. The marker shares one list with the
 * administrators' labels, so it has to be filtered out wherever people are meant. The commit
 * rewrites that same list, then brings held rights and storage into line with the new epoch.
 */
#include "gruppi/mls/diritti.hpp"

#include <algorithm>

#include "gruppi/mls/legame.hpp"
#include "gruppi/mls/membro.hpp"
#include "gruppi/mls/pacchetti.hpp"
#include "gruppi/mls/regole.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/mls/key_package.hpp"
#include "qv/mls/tls.hpp"
#include "qv/protocol/json.hpp"
#include "qv/client/contiene.hpp"

namespace qv::client::gruppi::mls {
namespace {

const qv::mls::Extension* context_extension(const GroupHandle& group, std::uint16_t type) {
  return qv::mls::find_extension(group.group.extensions(), type);
}

// Members without a real label are left out, so they can never match an administrator's label.
std::vector<std::string> real_labels(const GroupHandle& group) {
  std::vector<std::string> out;
  for (const auto& m : group_members(group)) {
    if (auto label = member_real_label(m)) out.push_back(std::move(*label));
  }
  return out;
}

// RFC 9420 sets 0xF000 to 0xFFFF aside for private use; the 16-bit type makes an upper bound
// needless.
bool is_private_use(std::uint16_t type) { return type >= 0xF000; }

void add_once(std::vector<std::uint16_t>& types, std::uint16_t type) {
  if (std::ranges::find(types, type) == types.end()) types.push_back(type);
}

}  // namespace

std::vector<LeafMember> group_leaves(const GroupHandle& group) {
  std::vector<LeafMember> out;
  for (const auto& m : group.group.members()) out.push_back({member_of_leaf(*m.leaf), m.leaf->signature_key});
  return out;
}

std::vector<protocol::MemberRef> group_members(const GroupHandle& group) {
  std::vector<protocol::MemberRef> out;
  for (auto& leaf : group_leaves(group)) out.push_back(std::move(leaf.member));
  return out;
}

std::vector<protocol::MemberRef> group_archive_members(const GroupHandle& group) {
  auto out = group_members(group);
  std::erase_if(out, [](const auto& m) { return m.role != protocol::MemberRole::Archive; });
  return out;
}

std::vector<std::string> admins_extension_entries(const GroupHandle& group) {
  const auto* ext = context_extension(group, kAdminsExtension);
  if (!ext) return {};
  auto entries = protocol::json::from_json<std::vector<std::string>>(as_text(ext->extension_data));
  return entries ? std::move(*entries) : std::vector<std::string>{};
}

bool regole_extension(const GroupHandle& group) {
  const auto* ext = context_extension(group, kRulesExtension);
  if (!ext) return false;
  auto rules = protocol::json::from_json<Regole>(as_text(ext->extension_data));
  // Both a readable extension and a true flag are needed; an extension that says false is the same
  // as none.
  return rules && rules->aggiungono_solo_amministratori;
}

std::vector<std::string> group_admin_entries(const GroupHandle& group) {
  return group.held_rights ? group.held_rights->admin_entries : admins_extension_entries(group);
}

std::vector<std::string> group_admins(const GroupHandle& group) {
  auto out = group_admin_entries(group);
  // Works on a copy, so the marker stays in the held rights or the context.
  std::erase(out, kNienteSchermate);
  return out;
}

// Needs the unfiltered entries, since group_admins drops the very marker sought here.
bool group_niente_schermate(const GroupHandle& group) { return contains(group_admin_entries(group), kNienteSchermate); }

bool any_admin_still_member(const GroupHandle& group, const std::vector<std::string>& labels) {
  const auto real = real_labels(group);
  return std::ranges::any_of(labels, [&](const auto& l) { return contains(real, l); });
}

bool group_has_active_admin(const GroupHandle& group) { return any_admin_still_member(group, group_admins(group)); }

// Decides in steps: no listed administrators means everybody counts as one, a listed label does,
// and anyone else does not while a listed administrator is still a member. Once all have gone, the
// way they left decides. With A and B listed and both gone, C counts as administrator if A and B
// are both in departed_admins, but not if only A is.
bool is_group_admin(const GroupHandle& group, std::string_view label) {
  // Has to come before the empty-list case, which would accept the marker like any other label.
  if (label == kNienteSchermate) return false;
  const auto admins = group_admins(group);
  if (admins.empty() || contains(admins, label)) return true;
  if (any_admin_still_member(group, admins)) return false;
  // Administrators pushed out by someone without the right to do so do not hand their rights to everybody.
  const auto departed = group.held_rights ? group.held_rights->departed_admins : std::vector<std::string>{};
  // Without held rights the departed list is empty, and as `admins` is not empty here the answer
  // is false.
  return std::ranges::all_of(admins, [&](const auto& a) { return contains(departed, a); });
}

bool regole_of_group(const GroupHandle& group) {
  return group.held_rights ? group.held_rights->aggiungono_solo_amministratori : regole_extension(group);
}

std::expected<Bytes, GroupLayerError> commit_group_niente_schermate(GroupHandle& group, Participant& participant,
                                                                    bool on) {
  if (!is_group_admin(group, participant.identity().label)) {
    return std::unexpected(GroupLayerError::of(GroupLayerError::Kind::SoloAmministratoriSchermate));
  }
  // Only switching on needs an administrator who is still a member; switching off goes through
  // without one.
  if (on && !group_has_active_admin(group)) {
    return std::unexpected(GroupLayerError::of(GroupLayerError::Kind::SchermateSenzaAmministratori));
  }
  // Proposals still pending would otherwise travel in this commit. Clearing them after the two
  // checks means a refusal leaves them in place.
  group.group.clear_proposals();
  // The list comes without the marker, so switching on twice still writes it once and switching
  // off just leaves it out.
  auto admins = group_admins(group);
  if (on) admins.emplace_back(kNienteSchermate);

  std::vector<qv::mls::Extension> extensions;
  qv::mls::RequiredCapabilities required;
  required.extension_types.push_back(kAdminsExtension);
  std::vector<std::uint16_t> old_required;
  if (const auto* ext = context_extension(group, qv::mls::extension_type::kRequiredCapabilities)) {
    if (auto decoded = qv::mls::tls::decode<qv::mls::RequiredCapabilities>(ext->extension_data)) {
      old_required = decoded->extension_types;
    }
  }
  // Rights held to against a rewrite go back into the context with the administrators.
  const bool held = group.held_rights.has_value();
  // The new list takes the place of the whole old one, so unrelated extensions are copied across.
  // Those skipped here are rebuilt below; copying them too would put the same type in the context
  // twice.
  for (const auto& ext : group.group.extensions()) {
    if (ext.extension_type == qv::mls::extension_type::kRequiredCapabilities) continue;
    if (ext.extension_type == kAdminsExtension) continue;
    if (held && ext.extension_type == kRulesExtension) continue;
    extensions.push_back(ext);
  }
  // When the held rule is off the extension is not written at all, which regole_extension reads as
  // off.
  if (held && group.held_rights->aggiungono_solo_amministratori) {
    extensions.push_back({kRulesExtension, to_bytes(protocol::json::to_json(Regole{true}))});
  }
  // Types required before stay required, and private-use types found in the kept extensions join
  // them. If 0xF0A0 is both in the old list and among the extensions, it is listed once.
  for (const auto type : old_required) add_once(required.extension_types, type);
  for (const auto& ext : extensions) {
    if (is_private_use(ext.extension_type)) add_once(required.extension_types, ext.extension_type);
  }
  auto required_bytes = qv::mls::tls::encode(required);
  if (!required_bytes) return std::unexpected(GroupLayerError::mls(required_bytes.error()));
  extensions.push_back({qv::mls::extension_type::kRequiredCapabilities, std::move(*required_bytes)});
  extensions.push_back({kAdminsExtension, to_bytes(protocol::json::to_json(admins))});

  auto result = group.group.set_extensions(std::move(extensions));
  if (!result) return std::unexpected(GroupLayerError::mls(result.error()));
  if (auto merged = group.group.merge(std::move(result->staged)); !merged) {
    return std::unexpected(GroupLayerError::mls(merged.error()));
  }
  // Read back from the merged context so that the held list, marker included, equals what was just
  // committed. Without held rights there is nothing to update, as readers go to the context.
  if (held) group.held_rights->admin_entries = admins_extension_entries(group);
  // Saved after the merge, so storage holds the new epoch before the commit bytes reach the
  // caller.
  QV_TRY_VOID(save_group(participant, group));
  auto bytes = qv::mls::tls::encode(result->commit);
  if (!bytes) return std::unexpected(GroupLayerError::serializzazione(bytes.error().text()));
  return std::move(*bytes);
}

// Counts occupied leaves and is not the leaf index: with leaves 0, 2 and 5 occupied and our own at
// 5, the position is 2. It matches the order of group_members, which walks the same list.
std::optional<std::size_t> own_member_position(const GroupHandle& group) {
  const auto members = group.group.members();
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (members[i].leaf_index == group.group.own_leaf()) return i;
  }
  return std::nullopt;
}

Bytes group_mls_id(const GroupHandle& group) { return Bytes(group.group.group_id().begin(), group.group.group_id().end()); }

std::expected<protocol::MemberRef, GroupLayerError> key_package_member_record(ByteView key_package,
                                                                              const Participant& participant) {
  QV_TRY(auto read, key_package_with_member(key_package, participant));
  return std::move(read.member);
}

std::expected<LeafMember, GroupLayerError> key_package_member(ByteView key_package, const Participant& participant) {
  QV_TRY(auto read, key_package_with_member(key_package, participant));
  return LeafMember{std::move(read.member), std::move(read.signature_key)};
}

// A key package that cannot be parsed gives false, the same answer as one lacking the capability.
bool key_package_supports_regole(ByteView key_package, const Participant& participant) {
  const auto parsed = parse_key_package(key_package, participant);
  return parsed && std::ranges::find(parsed->leaf_node.capabilities.extensions, kRulesExtension) !=
                       parsed->leaf_node.capabilities.extensions.end();
}

}  // namespace qv::client::gruppi::mls
